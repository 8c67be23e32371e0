pi_add_test(tst_database SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_database.cpp LIBS pi_db pi_testsupport DATABASE)
