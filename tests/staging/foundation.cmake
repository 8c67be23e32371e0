pi_add_test(tst_stagedsheet SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stagedsheet.cpp LIBS pi_staging)
pi_add_test(tst_stagingqueries SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stagingqueries.cpp LIBS pi_staging)
pi_add_test(tst_attributes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_attributes.cpp LIBS pi_staging)
