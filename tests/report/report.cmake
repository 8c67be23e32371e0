pi_add_test(tst_errorreport
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_errorreport.cpp ${CMAKE_CURRENT_SOURCE_DIR}/RunFixture.h
          ${CMAKE_CURRENT_SOURCE_DIR}/OutputFiles.h
  LIBS pi_report GUI)

pi_add_test(tst_reportpreview
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_reportpreview.cpp
  LIBS pi_app GUI)

pi_add_test(tst_runlog
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_runlog.cpp ${CMAKE_CURRENT_SOURCE_DIR}/RunFixture.h
          ${CMAKE_CURRENT_SOURCE_DIR}/OutputFiles.h
  LIBS pi_report pi_workbook)

pi_add_test(tst_runlog_db
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_runlog_db.cpp
  LIBS pi_report pi_workbook pi_testsupport GUI DATABASE)
