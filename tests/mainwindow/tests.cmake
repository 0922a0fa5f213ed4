# The QML screens inside the window: built with the QML module.
pelvor_add_test(NAME tst_qmlscreens QML LABELS mainwindow
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qmlscreens.cpp)
list(APPEND PELVOR_CUSTOM_TESTS tst_qmlscreens)
