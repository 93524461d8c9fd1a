# Program modules built from C sources, for this repository, for a project that brings it in
# with add_subdirectory, and for one that uses the package (find_package(Korvo)). Everything a
# call needs travels with the functions and the targets Korvo::runtime and Korvo::module-tool
# (the build's own targets here, imported ones in the package): the compile options below, the
# program header (the runtime's INTERFACE_INCLUDE_DIRECTORIES) and the emulator that runs the
# i386 tool where the kernel does not (the tool's CROSSCOMPILING_EMULATOR).
#
# korvo_add_program_object(<name> SOURCES <c files...> [OPTIONS <compile options...>])
#   Compiles the sources as program code is compiled (i386, no PIC, freestanding, no unwind
#   tables, no stack protector, 4-byte stack alignment, one section per function so that __MAIN
#   can lead the block) and merges them with ld -r into <binary dir>/<name>.o; target <name>.
#   The sources include <korvo.h>, the program header.
#
# korvo_add_module(<name> SOURCES <c files...> [OPTIONS ...] [EXECUTABLE <path>])
#   Also turns the object into the module <binary dir>/<name>.kvm with the module tool; with
#   EXECUTABLE (relative to the binary dir), attaches it to a copy of the runtime at that path,
#   with the runtime's decoder libraries beside it.
#   Target <name>, built by default; its properties KORVO_MODULE_FILE and KORVO_EXECUTABLE_FILE
#   name the module and the executable. The executable may have the target's own name.

function(korvo_add_program_object name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;OPTIONS")
  add_library(${name}_sources OBJECT ${arg_SOURCES})
  target_compile_options(${name}_sources PRIVATE -m32 -fno-pic -ffreestanding
    -fno-asynchronous-unwind-tables -fno-stack-protector -fno-common -mpreferred-stack-boundary=2
    -ffunction-sections -fdata-sections -fno-tree-loop-distribute-patterns ${arg_OPTIONS})
  set_target_properties(${name}_sources PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_include_directories(${name}_sources PRIVATE
    $<TARGET_PROPERTY:Korvo::runtime,INTERFACE_INCLUDE_DIRECTORIES>)
  get_target_property(imported Korvo::runtime IMPORTED)
  if(NOT imported)
    add_dependencies(${name}_sources korvo_program_header)
  endif()
  set(linker ld)
  if(CMAKE_LINKER)
    set(linker ${CMAKE_LINKER})
  endif()
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${linker} -r -m elf_i386 -o ${object} $<TARGET_OBJECTS:${name}_sources>
    DEPENDS $<TARGET_OBJECTS:${name}_sources> ${name}_sources
    COMMAND_EXPAND_LISTS VERBATIM
    COMMENT "Merging program object ${name}.o")
  add_custom_target(${name} ALL DEPENDS ${object})
  set_target_properties(${name} PROPERTIES KORVO_OBJECT_FILE ${object})
endfunction()

function(korvo_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXECUTABLE" "SOURCES;OPTIONS")
  korvo_add_program_object(${name}_object SOURCES ${arg_SOURCES} OPTIONS ${arg_OPTIONS})
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}_object.o)
  set(module ${CMAKE_CURRENT_BINARY_DIR}/${name}.kvm)
  # The tool is an i386 program like the rest and runs through the emulator where one is needed.
  get_target_property(emulator Korvo::module-tool CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "")
  endif()
  set(tool ${emulator} $<TARGET_FILE:Korvo::module-tool>)
  add_custom_command(OUTPUT ${module}
    COMMAND ${tool} build ${object} ${module}
    DEPENDS ${object} ${name}_object $<TARGET_FILE:Korvo::module-tool>
    VERBATIM COMMENT "Building program module ${name}.kvm")
  set(outputs ${module})
  if(arg_EXECUTABLE)
    cmake_path(ABSOLUTE_PATH arg_EXECUTABLE BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
               NORMALIZE OUTPUT_VARIABLE executable)
    # A stamp stands for the executable among the build's outputs, so that the executable may
    # bear the target's own name without two rules making one file.
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.attached)
    # The runtime's decoder libraries go beside the executable: it opens them from there.
    get_target_property(families Korvo::runtime KORVO_DECODER_FAMILIES)
    cmake_path(GET executable PARENT_PATH folder)
    set(copies)
    set(libraries)
    foreach(family IN LISTS families)
      list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
                         $<TARGET_FILE:Korvo::${family}> ${folder})
      list(APPEND libraries $<TARGET_FILE:Korvo::${family}>)
    endforeach()
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${tool} attach $<TARGET_FILE:Korvo::runtime> ${module} ${executable}
      ${copies}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${module} $<TARGET_FILE:Korvo::runtime> $<TARGET_FILE:Korvo::module-tool> ${libraries}
      VERBATIM COMMENT "Attaching ${name}.kvm to the runtime")
    list(APPEND outputs ${stamp})
  endif()
  add_custom_target(${name} ALL DEPENDS ${outputs})
  set_target_properties(${name} PROPERTIES KORVO_MODULE_FILE ${module})
  if(arg_EXECUTABLE)
    set_target_properties(${name} PROPERTIES KORVO_EXECUTABLE_FILE ${executable}
                          ADDITIONAL_CLEAN_FILES ${executable})
  endif()
endfunction()
