pi_add_test(tst_spreadsheetreader SOURCES tst_spreadsheetreader.cpp LIBS pi_workbook PkgConfig::LIBZIP)
