# The save tests drive the designer through a shared driver.
pelvor_add_test(NAME tst_designersave LABELS schema TIMEOUT 600
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/schema/tst_designersave.cpp
                        ${CMAKE_CURRENT_SOURCE_DIR}/schema/designerdriver.cpp
                        ${CMAKE_CURRENT_SOURCE_DIR}/schema/designerdriver.h)
target_include_directories(tst_designersave PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/schema)
list(APPEND PELVOR_CUSTOM_TESTS tst_designersave)
