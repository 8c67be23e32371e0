pi_add_test(tst_cardnumber SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cardnumber.cpp LIBS pi_import)
pi_add_test(tst_identifiers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_identifiers.cpp LIBS pi_import)
pi_add_test(tst_personindex SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_personindex.cpp LIBS pi_import)
pi_add_test(tst_targetcolumns SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_targetcolumns.cpp LIBS pi_import pi_testsupport DATABASE)
