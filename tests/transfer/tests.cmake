# The export's CSV separator under a locale whose decimal point is a comma.
add_test(NAME tst_exporttask_decimal_comma COMMAND tst_exporttask separatorFollowsTheLocale)
set_tests_properties(tst_exporttask_decimal_comma PROPERTIES
    LABELS transfer TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=de_DE.UTF-8")

# The Excel converter beside the test programs, where the import looks for it.
configure_file(${PROJECT_SOURCE_DIR}/src/transfer/excel_to_json.py ${CMAKE_CURRENT_BINARY_DIR}/excel_to_json.py COPYONLY)

# The TIMESTAMPs of a repeated hour, and a workbook's TIMESTAMPs read back in
# the server's zone, need the server's default time zone on daylight saving
# for a moment: no other test may start a session then.
add_test(NAME tst_importtaskroundtrip_server_zone
    COMMAND tst_importtaskroundtrip timestampsInTheServersZone)
# Imports on a server whose default sql_mode holds EMPTY_STRING_IS_NULL, and
# on one that takes small packets.
add_test(NAME tst_importtaskroundtrip_empty_string_is_null
    COMMAND tst_importtaskroundtrip emptyTextOnAServerOfEmptyStringIsNull)
add_test(NAME tst_importtaskroundtrip_packet_limit
    COMMAND tst_importtaskroundtrip packetLimitShapesTheStatements)
set_tests_properties(tst_importtaskroundtrip_server_zone tst_importtaskroundtrip_empty_string_is_null
    tst_importtaskroundtrip_packet_limit
    PROPERTIES
    LABELS transfer TIMEOUT 300 RUN_SERIAL TRUE
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELVOR_TEST_ALONE=1")

# Dumps on a server whose default time zone is not UTC, and on one that
# takes small packets: both change what every new session starts with.
add_test(NAME tst_sqldump_server_zone COMMAND tst_sqldump timestampDefaultsKeepTheirInstant)
add_test(NAME tst_sqldump_packet_limit COMMAND tst_sqldump packetLimitIsNamed)
add_test(NAME tst_backup_packet_limit COMMAND tst_backup packetLimitIsNamed)
set_tests_properties(tst_sqldump_server_zone tst_sqldump_packet_limit tst_backup_packet_limit PROPERTIES
    LABELS transfer TIMEOUT 300 RUN_SERIAL TRUE
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELVOR_TEST_ALONE=1")

# Scripts on a server whose default sql_mode holds ANSI_QUOTES.
add_test(NAME tst_executesqlreading_ansi_quotes COMMAND tst_executesqlreading serverOfAnsiQuotesReadsAlike)
set_tests_properties(tst_executesqlreading_ansi_quotes PROPERTIES
    LABELS transfer TIMEOUT 300 RUN_SERIAL TRUE
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELVOR_TEST_ALONE=1")
