# The export's CSV separator under a locale whose decimal point is a comma.
add_test(NAME tst_exporttask_decimal_comma COMMAND tst_exporttask separatorFollowsTheLocale)
set_tests_properties(tst_exporttask_decimal_comma PROPERTIES
    LABELS transfer TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=de_DE.UTF-8")
