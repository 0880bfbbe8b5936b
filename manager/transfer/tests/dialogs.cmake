# The transfer dialogs driven as a user would, with the Chinese texts of the
# real language module.
suite_add_qtest(transfer_dialogs_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dialogs_test.cpp
  LIBS lanvoy_transfer suite_ui_testing)
target_compile_definitions(transfer_dialogs_test PRIVATE SUITE_BIN_DIR="${SUITE_BIN_DIR}/")
add_dependencies(transfer_dialogs_test Lanvoy_res0)
