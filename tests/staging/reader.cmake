pi_add_test(tst_loadexcel SOURCES tst_loadexcel.cpp LIBS pi_staging)
target_compile_definitions(tst_loadexcel PRIVATE PI_WORKBOOK_DATA="${PROJECT_SOURCE_DIR}/tests/workbook/data")
pi_add_test(tst_templatesfile SOURCES tst_templatesfile.cpp LIBS pi_staging)
