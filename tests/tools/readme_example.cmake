# Builds the README's example as a reader would, in a temporary directory outside the clone:
# once with the README's commands, once as a CMake project of its own through find_package, and
# runs each executable (headless). Called with README, KORVO (the build directory), RUN (the
# emulator or empty), GENERATOR and MAKE_PROGRAM.
file(READ ${README} readme)

# The fenced block after "<!-- example: <name> -->".
function(example name out)
  string(FIND "${readme}" "<!-- example: ${name} -->" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the README has no example ${name}")
  endif()
  string(SUBSTRING "${readme}" ${at} -1 rest)
  string(FIND "${rest}" "```" open)
  string(SUBSTRING "${rest}" ${open} -1 rest)
  string(FIND "${rest}" "\n" line)
  math(EXPR line "${line} + 1")
  string(SUBSTRING "${rest}" ${line} -1 rest)
  string(FIND "${rest}" "\n```" close)
  math(EXPR close "${close} + 1")
  string(SUBSTRING "${rest}" 0 ${close} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

example(hello.c source)
example(commands commands)
example(CMakeLists.txt project)

set(tmp $ENV{TMPDIR})
if(NOT tmp)
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 suffix)
set(work ${tmp}/korvo-example-${suffix})
file(MAKE_DIRECTORY ${work}/commands ${work}/project)
set(headless SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_DISKAUDIOFILE=/dev/null)

function(fail what)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "${what}")
endfunction()

# The program ran to its end: exit code 0, and nothing on standard error, where the link's and
# the runtime's messages would be.
function(expect_clean_run what result err)
  if(NOT result STREQUAL "0" OR NOT err STREQUAL "")
    fail("${what}: exit ${result}\n${err}")
  endif()
endfunction()

# By hand.
file(WRITE ${work}/commands/hello.c "${source}")
file(WRITE ${work}/commands/commands.sh "${commands}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env KORVO=${KORVO} "RUN=${RUN}" ${headless}
                        sh -e commands.sh
                WORKING_DIRECTORY ${work}/commands RESULT_VARIABLE result ERROR_VARIABLE err)
expect_clean_run("the README's commands" "${result}" "${err}")

# As a project of its own.
file(WRITE ${work}/project/hello.c "${source}")
file(WRITE ${work}/project/CMakeLists.txt "${project}")
execute_process(COMMAND ${CMAKE_COMMAND} -S . -B build -G ${GENERATOR}
                        -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DKorvo_DIR=${KORVO}
                WORKING_DIRECTORY ${work}/project RESULT_VARIABLE result ERROR_VARIABLE err
                OUTPUT_VARIABLE out)
if(NOT result STREQUAL "0")
  fail("configuring the example project: ${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build build
                WORKING_DIRECTORY ${work}/project RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT result STREQUAL "0")
  fail("building the example project: ${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${headless} ${RUN} build/hello
                WORKING_DIRECTORY ${work}/project RESULT_VARIABLE result ERROR_VARIABLE err)
expect_clean_run("the example project's executable" "${result}" "${err}")

file(REMOVE_RECURSE ${work})
