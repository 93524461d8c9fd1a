# Finds out whether an i386 program runs on this machine; where it does not, or where
# KORVO_FORCE_QEMU asks for it, every built program (tests, test discovery, build steps) runs
# through qemu-i386.
option(KORVO_FORCE_QEMU "run every built i386 program through qemu-i386, even where they run natively" OFF)

# The probe runs straight on the kernel: try_run would go through an emulator cached by an
# earlier configure and always succeed.
set(_probe_dir ${CMAKE_BINARY_DIR}/i386-probe)
file(WRITE ${_probe_dir}/probe.c "int main(void) { return sizeof(void*) == 4 ? 0 : 1; }\n")
try_compile(_probe_compile ${_probe_dir}/build SOURCES ${_probe_dir}/probe.c
            COPY_FILE ${_probe_dir}/probe)
if(NOT _probe_compile)
  message(FATAL_ERROR "the C compiler cannot build i386 programs (is gcc-multilib installed?)")
endif()
execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE _probe_run OUTPUT_QUIET ERROR_QUIET)

if(_probe_run STREQUAL "0" AND NOT KORVO_FORCE_QEMU)
  unset(CMAKE_CROSSCOMPILING_EMULATOR CACHE)
  message(STATUS "i386 programs run natively")
else()
  find_program(QEMU_I386 qemu-i386 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_I386} CACHE FILEPATH "runs i386 programs" FORCE)
  if(_probe_run STREQUAL "0")
    message(STATUS "i386 programs run natively, but through ${QEMU_I386} as KORVO_FORCE_QEMU asks")
  else()
    message(STATUS "i386 programs do not run natively: they run through ${QEMU_I386}")
  endif()
endif()
