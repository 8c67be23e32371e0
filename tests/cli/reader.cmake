pi_add_test(tst_readcommands SOURCES tst_readcommands.cpp LIBS pi_cli)
target_compile_definitions(tst_readcommands PRIVATE PI_CLI="$<TARGET_FILE:personnel-import-cli>")
add_dependencies(tst_readcommands personnel-import-cli)
