pi_add_test(tst_errorreport
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_errorreport.cpp
  LIBS pi_report GUI)

pi_add_test(tst_reportpreview
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_reportpreview.cpp
  LIBS pi_app GUI)
