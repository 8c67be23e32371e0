pi_add_test(tst_fullname SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fullname.cpp LIBS pi_staging)
pi_add_test(tst_headermapping SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_headermapping.cpp LIBS pi_staging)
pi_add_test(tst_templateswriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_templateswriter.cpp LIBS pi_staging)
