# The package for programs built outside this repository: find_package(Korvo) gives the imported
# targets Korvo::runtime and Korvo::module-tool, the program header and korvo_add_module, from
# this build directory (Korvo_DIR=<build dir>) or from an installation (cmake --install).
install(TARGETS korvo-runtime korvo-module ${KORVO_DECODER_LIBRARIES} EXPORT KorvoTargets
        RUNTIME DESTINATION bin LIBRARY DESTINATION bin)
# CMake links an installed target with a run path that ends in an empty entry, room it keeps for
# rewriting the path at install; the loader reads an empty entry as the current directory, where
# a library of a needed name would then be loaded first. So these are linked with their final run
# path: none for the tool and the decoder libraries, and for the runtime the build tree's src/
# (where its copies find the decoder libraries), taken out again at install as before.
set_target_properties(korvo-module ${KORVO_DECODER_LIBRARIES} PROPERTIES
                      BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
set_target_properties(korvo-runtime PROPERTIES
                      BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${PROJECT_BINARY_DIR}/src")
install(CODE "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:korvo-runtime>\")")
install(FILES ${KORVO_PROGRAM_HEADER_DIR}/korvo.h DESTINATION include/korvo)
install(EXPORT KorvoTargets NAMESPACE Korvo:: DESTINATION lib/cmake/Korvo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/korvo_module.cmake DESTINATION lib/cmake/Korvo)
export(EXPORT KorvoTargets NAMESPACE Korvo:: FILE ${PROJECT_BINARY_DIR}/KorvoTargets.cmake)

# The build directory's package reads the function from the sources; the installed one from
# beside itself.
set(KORVO_MODULE_CMAKE ${CMAKE_CURRENT_LIST_DIR}/korvo_module.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/KorvoConfig.cmake.in
               ${PROJECT_BINARY_DIR}/KorvoConfig.cmake @ONLY)
set(KORVO_MODULE_CMAKE "\${CMAKE_CURRENT_LIST_DIR}/korvo_module.cmake")
configure_file(${CMAKE_CURRENT_LIST_DIR}/KorvoConfig.cmake.in
               ${PROJECT_BINARY_DIR}/install/KorvoConfig.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/KorvoConfig.cmake DESTINATION lib/cmake/Korvo)
