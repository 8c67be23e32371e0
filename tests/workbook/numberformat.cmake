# The spreadsheet number-format engine: tables of (value, format code, expected text).
pi_add_test(tst_numberformat SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_numberformat.cpp LIBS pi_numfmt)
