# The transfer rules and the progress counters, without Qt.
suite_add_gtest(transfer_rules_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rules_test.cpp
                LIBS transfer_rules)
