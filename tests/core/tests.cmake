# A second process for the tests that need one (another running copy of the
# program, a killed program, a program started from a terminal). The tests
# that run it find it through PELVOR_TEST_HELPER.
add_executable(pelvor-test-helper ${CMAKE_CURRENT_SOURCE_DIR}/core/helper/testhelper.cpp)
target_link_libraries(pelvor-test-helper PRIVATE pelvor_test_support_core)
target_compile_options(pelvor-test-helper PRIVATE ${PELVOR_WARNINGS})
foreach(name tst_connectionmanager tst_bridgetunnel tst_quitsignal)
    pelvor_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core/${name}.cpp LABELS core
        SUPPORT pelvor_test_support_core)
    add_dependencies(${name} pelvor-test-helper)
    target_compile_definitions(${name} PRIVATE PELVOR_TEST_HELPER="$<TARGET_FILE:pelvor-test-helper>")
    list(APPEND PELVOR_CUSTOM_TESTS ${name})
endforeach()

# These paint while the pool is busy, as the window does: the pool must
# leave Qt's own threads to the painting. Qt GUI for the painting only.
foreach(name tst_taskpool tst_bridgeconnect)
    pelvor_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core/${name}.cpp LABELS core
        SUPPORT pelvor_test_support_core)
    target_link_libraries(${name} PRIVATE Qt6::Gui)
    list(APPEND PELVOR_CUSTOM_TESTS ${name})
endforeach()
