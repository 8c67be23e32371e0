pi_add_test(tst_copyroutines SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_copyroutines.cpp LIBS pi_base pi_copy_routines)
target_link_libraries(tst_copyroutines PRIVATE ${CMAKE_DL_LIBS})
