# Program modules built from C sources.
#
# korvo_add_program_object(<name> SOURCES <c files...> [OPTIONS <compile options...>])
#   Compiles the sources as program code is compiled (i386, no PIC, freestanding, no unwind
#   tables, no stack protector, 4-byte stack alignment, one section per function so that __MAIN
#   can lead the block) and merges them with ld -r into <binary dir>/<name>.o; target <name>.
#
# korvo_add_module(<name> SOURCES <c files...> [OPTIONS ...] [EXECUTABLE <path>])
#   Also turns the object into the module <binary dir>/<name>.kvm with korvo-module; with
#   EXECUTABLE, attaches it to a copy of korvo-runtime at <path>. Target <name>, built by
#   default; its property KORVO_MODULE_FILE names the module.

set(KORVO_PROGRAM_C_OPTIONS -fno-pic -ffreestanding -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-common -mpreferred-stack-boundary=2 -ffunction-sections
    -fdata-sections -fno-tree-loop-distribute-patterns)

function(korvo_add_program_object name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;OPTIONS")
  add_library(${name}_sources OBJECT ${arg_SOURCES})
  target_compile_options(${name}_sources PRIVATE ${KORVO_PROGRAM_C_OPTIONS} ${arg_OPTIONS})
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_LINKER} -r -m elf_i386 -o ${object} $<TARGET_OBJECTS:${name}_sources>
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
  set(tool ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:korvo-module>)
  add_custom_command(OUTPUT ${module}
    COMMAND ${tool} build ${object} ${module}
    DEPENDS ${object} ${name}_object korvo-module
    VERBATIM COMMENT "Building program module ${name}.kvm")
  set(outputs ${module})
  if(arg_EXECUTABLE)
    add_custom_command(OUTPUT ${arg_EXECUTABLE}
      COMMAND ${tool} attach $<TARGET_FILE:korvo-runtime> ${module} ${arg_EXECUTABLE}
      DEPENDS ${module} korvo-runtime korvo-module
      VERBATIM COMMENT "Attaching ${name}.kvm to korvo-runtime")
    list(APPEND outputs ${arg_EXECUTABLE})
  endif()
  add_custom_target(${name} ALL DEPENDS ${outputs})
  set_target_properties(${name} PROPERTIES KORVO_MODULE_FILE ${module})
endfunction()
