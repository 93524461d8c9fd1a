find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)
pkg_check_modules(XMP REQUIRED IMPORTED_TARGET libxmp)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
# Dear ImGui draws the modal dialog and message box windows. Debian's package holds the core and
# the SDL2 platform backend in its library but ships the SDL_Renderer backend only as a source
# file among its examples: the build compiles that one file itself.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_file(IMGUI_SDLRENDERER_SOURCE imgui_impl_sdlrenderer.cpp
  PATHS /usr/share/doc/libimgui-dev/examples/backends NO_DEFAULT_PATH REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng16)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
# Libraries that only the runtime's own code uses and nothing else in the process loads are linked
# in from their archives: each shared library opened at start adds its loading, relocation and
# symbol look-ups to every start of the runtime, which under qemu-i386 is plainly measurable.
# Libraries that SDL or the decoder libraries load as well stay shared, so one copy serves all.
function(korvo_link_archive target library)
  get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
  set(linked)
  foreach(lib IN LISTS libs)
    get_filename_component(name "${lib}" NAME)
    get_filename_component(dir "${lib}" DIRECTORY)
    if(name STREQUAL "lib${library}.so" AND EXISTS "${dir}/lib${library}.a")
      set(lib "${dir}/lib${library}.a")
    endif()
    list(APPEND linked "${lib}")
  endforeach()
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${linked}")
endfunction()
korvo_link_archive(PkgConfig::IMGUI stb)
korvo_link_archive(PkgConfig::SODIUM sodium)
korvo_link_archive(PkgConfig::VORBIS vorbisfile)
find_package(Threads REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(benchmark CONFIG REQUIRED)
