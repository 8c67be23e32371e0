pi_add_test(tst_commandline SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commandline.cpp LIBS Qt6::Core)
target_compile_definitions(tst_commandline PRIVATE PI_CLI="$<TARGET_FILE:personnel-import-cli>"
                                                   PI_VERSION="${PROJECT_VERSION}")
add_dependencies(tst_commandline personnel-import-cli)
