pi_add_test(tst_sync SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sync.cpp ${CMAKE_CURRENT_LIST_DIR}/ImportFixture.h
            LIBS pi_import pi_testsupport DATABASE)
