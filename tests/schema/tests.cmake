# The save tests drive the designer through a shared driver.
foreach(name tst_designersaveroundtrip tst_designersaverandom tst_designersavekeys tst_designersaveoutcomes)
    pelvor_add_test(NAME ${name} LABELS schema TIMEOUT 600
                    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/schema/${name}.cpp
                            ${CMAKE_CURRENT_SOURCE_DIR}/schema/designerdriver.cpp
                            ${CMAKE_CURRENT_SOURCE_DIR}/schema/designerdriver.h)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/schema)
    list(APPEND PELVOR_CUSTOM_TESTS ${name})
endforeach()
