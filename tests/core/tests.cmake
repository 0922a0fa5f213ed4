# The wheel test feeds events through the window-system interface, as a real
# mouse wheel does: only those reach the widgets' parents when ignored.
pelvor_add_test(NAME tst_wheeleventfilter SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core/tst_wheeleventfilter.cpp LABELS core)
target_link_libraries(tst_wheeleventfilter PRIVATE Qt6::GuiPrivate)
list(APPEND PELVOR_CUSTOM_TESTS tst_wheeleventfilter)

# The icon helpers once more on a screen with three device pixels per point.
add_test(NAME tst_themehelpers_scaled COMMAND tst_themehelpers)
set_tests_properties(tst_themehelpers_scaled PROPERTIES
    LABELS core TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=3")

# A second process for the tests that need one (another running copy of the
# program, a killed program, a program started from a terminal). The tests
# that run it find it through PELVOR_TEST_HELPER.
add_executable(pelvor-test-helper ${CMAKE_CURRENT_SOURCE_DIR}/core/helper/testhelper.cpp)
target_link_libraries(pelvor-test-helper PRIVATE pelvor_test_support)
target_compile_options(pelvor-test-helper PRIVATE ${PELVOR_WARNINGS})
foreach(name tst_connectionmanager tst_bridgetunnel)
    pelvor_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core/${name}.cpp LABELS core)
    add_dependencies(${name} pelvor-test-helper)
    target_compile_definitions(${name} PRIVATE PELVOR_TEST_HELPER="$<TARGET_FILE:pelvor-test-helper>")
    list(APPEND PELVOR_CUSTOM_TESTS ${name})
endforeach()
