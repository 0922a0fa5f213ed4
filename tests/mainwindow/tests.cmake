# The QML screens inside the window: built with the QML module.
pelvor_add_test(NAME tst_qmlscreens QML LABELS mainwindow
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qmlscreens.cpp)
list(APPEND PELVOR_CUSTOM_TESTS tst_qmlscreens)

# The tab's state against the grid and the designer: drives the designer
# through the schema tests' driver.
pelvor_add_test(NAME tst_sharedsession LABELS mainwindow
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sharedsession.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../schema/designerdriver.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../schema/designerdriver.h)
target_include_directories(tst_sharedsession PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../schema)
list(APPEND PELVOR_CUSTOM_TESTS tst_sharedsession)
