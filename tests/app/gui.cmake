pi_add_test(tst_wizard SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wizard.cpp ${CMAKE_CURRENT_LIST_DIR}/WizardHarness.h
            LIBS pi_app GUI)
pi_add_test(tst_wizard_db SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wizard_db.cpp ${CMAKE_CURRENT_LIST_DIR}/WizardHarness.h
            ${CMAKE_CURRENT_LIST_DIR}/XlsxFixture.h LIBS pi_app pi_testsupport GUI DATABASE)

# Pictures of every step for the operator's guide (docs/make-screenshots runs it); not a test.
add_executable(wizard_screenshots ${CMAKE_CURRENT_LIST_DIR}/wizard_screenshots.cpp)
target_link_libraries(wizard_screenshots PRIVATE pi_app Qt6::Test)
pi_add_test(tst_wizard_mapping SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wizard_mapping.cpp ${CMAKE_CURRENT_LIST_DIR}/WizardHarness.h
            ${CMAKE_CURRENT_LIST_DIR}/XlsxFixture.h LIBS pi_app pi_testsupport GUI DATABASE)

# The wizard tests share the remembered settings file (Qt's test folder of the user): never two at once.
set_tests_properties(tst_wizard tst_wizard_db tst_wizard_mapping PROPERTIES RESOURCE_LOCK wizard_settings)
