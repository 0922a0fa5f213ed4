# The wheel test feeds events through the window-system interface, as a real
# mouse wheel does: only those reach the widgets' parents when ignored.
pelvor_add_test(NAME tst_wheeleventfilter SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/widgets/tst_wheeleventfilter.cpp LABELS widgets)
target_link_libraries(tst_wheeleventfilter PRIVATE Qt6::GuiPrivate)
list(APPEND PELVOR_CUSTOM_TESTS tst_wheeleventfilter)

# The icon helpers once more on a screen with three device pixels per point.
add_test(NAME tst_themehelpers_scaled COMMAND tst_themehelpers)
set_tests_properties(tst_themehelpers_scaled PROPERTIES
    LABELS widgets TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=3")
