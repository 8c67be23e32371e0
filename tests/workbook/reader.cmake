pi_add_test(tst_spreadsheetreader SOURCES tst_spreadsheetreader.cpp LIBS pi_workbook PkgConfig::LIBZIP)
# The readers' fuzzing harnesses, with -DPI_FUZZ=ON under clang only (never in CI).
if(PI_FUZZ)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/tests/fuzz)
endif()
# The `cells` command's printing, which keeps rows only up to a memory limit.
pi_add_test(tst_cellsprinter SOURCES tst_cellsprinter.cpp LIBS pi_cli)
