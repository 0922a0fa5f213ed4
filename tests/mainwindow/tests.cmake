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

# Copy and paste on a server whose default time zone is not UTC: it changes
# what every new session starts with.
add_test(NAME tst_tableclipboard_server_zone COMMAND tst_tableclipboard "timestampsKeepTheirInstant:on a server in New York")
set_tests_properties(tst_tableclipboard_server_zone PROPERTIES
    LABELS mainwindow TIMEOUT 300 RUN_SERIAL TRUE
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELVOR_TEST_ALONE=1")

# Copies on a server whose default sql_mode holds EMPTY_STRING_IS_NULL, and
# pastes on one that takes small packets.
add_test(NAME tst_tableclipboard_empty_string_is_null
    COMMAND tst_tableclipboard copiesOnAServerOfEmptyStringIsNull)
add_test(NAME tst_tableclipboard_packet_limit COMMAND tst_tableclipboard pasteKeepsToThePacketLimit)
set_tests_properties(tst_tableclipboard_empty_string_is_null tst_tableclipboard_packet_limit PROPERTIES
    LABELS mainwindow TIMEOUT 300 RUN_SERIAL TRUE
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELVOR_TEST_ALONE=1")
