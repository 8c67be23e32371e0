pi_add_test(tst_importrun SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_importrun.cpp ${CMAKE_CURRENT_LIST_DIR}/ImportFixture.h
            LIBS pi_import pi_report pi_testsupport DATABASE)
pi_add_test(tst_importcommand SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_importcommand.cpp LIBS pi_import pi_report pi_testsupport DATABASE)
add_dependencies(tst_importcommand personnel-import-cli)
target_compile_definitions(tst_importcommand PRIVATE PI_CLI_PATH="$<TARGET_FILE:personnel-import-cli>"
                           PI_PDF_MODULE_PATH="$<TARGET_FILE:personnel-import-pdf>")
pi_add_test(tst_runfaults SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runfaults.cpp LIBS pi_import pi_testsupport DATABASE)
add_dependencies(tst_runfaults personnel-import-cli)
target_compile_definitions(tst_runfaults PRIVATE PI_CLI_PATH="$<TARGET_FILE:personnel-import-cli>")
pi_add_test(tst_badvalues SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_badvalues.cpp LIBS pi_import pi_testsupport DATABASE)
