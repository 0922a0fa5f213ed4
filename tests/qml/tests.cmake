# QML tests load the module from the executable's own resources, so each one
# is built with the module (QML flag).
set(PELVOR_QML_TEST_SUPPORT
    ${CMAKE_CURRENT_LIST_DIR}/qmlfixture.cpp ${CMAKE_CURRENT_LIST_DIR}/qmlfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/fakethemeservice.cpp ${CMAKE_CURRENT_LIST_DIR}/fakethemeservice.h)

file(GLOB PELVOR_QML_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tst_*.cpp)
foreach(source ${PELVOR_QML_TESTS})
    get_filename_component(name ${source} NAME_WE)
    pelvor_add_test(NAME ${name} QML LABELS qml
        SOURCES ${source} ${PELVOR_QML_TEST_SUPPORT})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    list(APPEND PELVOR_CUSTOM_TESTS ${name})
endforeach()
