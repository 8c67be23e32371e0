pi_add_test(tst_worktable SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_worktable.cpp LIBS pi_staging)
pi_add_test(tst_stagingqueries SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stagingqueries.cpp LIBS pi_staging)
pi_add_test(tst_catalogue SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_catalogue.cpp LIBS pi_staging)
