# The QML module is added to each executable that loads QML: Qt 6.4 refuses
# NO_RESOURCE_TARGET_PATH on a library target, so the one call lives here and
# the program and the QML tests each call it.
#
# The module's files stay at their source paths in the resources
# ("qrc:/src/qml/..."), and the generated qmldir is stored at ":/qmldir" and
# ":/Pelvor/qmldir", so an engine with "qrc:/" among its import paths resolves
# "import Pelvor".

# Known files in the order the qmldir lists them; any other QML file found
# under src/qml is appended after them.
set(PELVOR_QML_ORDER
    Theme.qml
    components/LabeledField.qml
    components/PvButton.qml
    components/PvComboBox.qml
    components/PvTextField.qml
    dialogs/NewDatabaseDialog.qml
    dialogs/ConnectionDialog.qml
    WelcomeWidget.qml)

function(pelvor_add_qml_module target)
    set(qml_root ${PROJECT_SOURCE_DIR}/src/qml)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${qml_root} ${qml_root}/*.qml)

    set(ordered "")
    foreach(file IN LISTS PELVOR_QML_ORDER)
        if(file IN_LIST found)
            list(APPEND ordered ${file})
            list(REMOVE_ITEM found ${file})
        endif()
    endforeach()
    list(SORT found)
    list(APPEND ordered ${found})

    set(qml_files "")
    foreach(file IN LISTS ordered)
        set(absolute ${qml_root}/${file})
        # The resource path is the path from the project root, whatever
        # directory the target is created in.
        set_source_files_properties(${absolute} PROPERTIES QT_RESOURCE_ALIAS src/qml/${file})
        if(file STREQUAL "Theme.qml")
            set_source_files_properties(${absolute} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
        endif()
        list(APPEND qml_files ${absolute})
    endforeach()

    # Each executable gets its own output folder: several test executables
    # share one binary directory, and the module's build files must not
    # collide. The folder is also kept off the executable's own directory so
    # that the module is only ever found in the resources.
    qt_add_qml_module(${target}
        URI Pelvor
        VERSION 1.0
        NO_RESOURCE_TARGET_PATH
        TYPEINFO Pelvor.qmltypes
        DEPENDENCIES QtQuick
        OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/qmlmodules/${target}/Pelvor
        QML_FILES ${qml_files})
endfunction()
