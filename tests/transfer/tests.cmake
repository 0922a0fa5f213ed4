# The export's CSV separator under a locale whose decimal point is a comma.
add_test(NAME tst_exporttask_decimal_comma COMMAND tst_exporttask separatorFollowsTheLocale)
set_tests_properties(tst_exporttask_decimal_comma PROPERTIES
    LABELS transfer TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=de_DE.UTF-8")

# The Excel converter beside the test programs, where the import looks for it.
configure_file(${PROJECT_SOURCE_DIR}/src/transfer/excel_to_json.py ${CMAKE_CURRENT_BINARY_DIR}/excel_to_json.py COPYONLY)
