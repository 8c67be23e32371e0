pi_add_test(tst_interruptwatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_interruptwatch.cpp LIBS pi_cli)
