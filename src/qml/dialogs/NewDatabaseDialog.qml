import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pelvor
import "../components"

// Composes a CREATE DATABASE statement from a name, a character set and a
// collation, previews it and hands it to the caller in accepted(). The
// dialog never talks to a server itself.
Window {
    id: root

    // Backticks inside the name are doubled, so the preview shows exactly the
    // statement that creates a database of that very name.
    readonly property string previewSql: {
        const trimmed = nameField.text.trim()
        const name = trimmed.length > 0 ? trimmed.replace(/`/g, "``") : "database_name"
        let sql = "CREATE DATABASE `" + name + "`"
        if (charsetCombo.currentText.length > 0)
            sql += "\nCHARACTER SET " + charsetCombo.currentText
        if (collationCombo.currentText.length > 0)
            sql += "\nCOLLATE " + collationCombo.currentText
        return sql + ";"
    }

    readonly property var collationMap: ({
        "utf8mb4": ["utf8mb4_unicode_ci", "utf8mb4_general_ci", "utf8mb4_bin"],
        "utf8": ["utf8_unicode_ci", "utf8_general_ci", "utf8_bin"],
        "latin1": ["latin1_swedish_ci", "latin1_general_ci", "latin1_bin"],
        "ascii": ["ascii_general_ci", "ascii_bin"]
    })

    signal accepted(string name, string charset, string collation, string sql)
    signal rejected()

    title: "New Database"
    width: 500
    height: 360
    minimumWidth: 420
    minimumHeight: 320
    flags: Qt.Dialog | Qt.WindowCloseButtonHint
    color: "transparent"
    modality: Qt.ApplicationModal

    Rectangle {
        objectName: "shell"

        anchors.fill: parent
        radius: Theme.radiusLg
        color: Theme.bgPanel
        border.color: Theme.border
        clip: true

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 20
            spacing: 0

            Text {
                objectName: "titleText"

                text: "New Database"
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeMd
                font.weight: Font.DemiBold
                Layout.bottomMargin: Theme.spacingLg
            }

            TabBar {
                id: tabBar
                objectName: "tabBar"

                Layout.fillWidth: true
                Layout.bottomMargin: 12

                background: Rectangle {
                    color: Theme.bgBase
                }

                Repeater {
                    model: ["General", "SQL Preview"]

                    TabButton {
                        id: tab

                        text: modelData
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeBase
                        implicitHeight: 32

                        contentItem: Text {
                            text: tab.text
                            font: tab.font
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: tab.checked ? Theme.textPrimary : Theme.textMuted
                        }

                        background: Rectangle {
                            color: "transparent"

                            Rectangle {
                                height: 2
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                color: Theme.accent
                                visible: tab.checked
                            }
                        }
                    }
                }
            }

            StackLayout {
                objectName: "pages"

                currentIndex: tabBar.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true

                ColumnLayout {
                    spacing: Theme.spacingMd

                    LabeledField {
                        label: "Database Name"
                        required: true
                        Layout.fillWidth: true
                        input: PvTextField {
                            id: nameField
                            objectName: "nameField"
                            width: parent.width
                            placeholderText: "my_database"
                        }
                    }

                    LabeledField {
                        label: "Character Set"
                        Layout.fillWidth: true
                        input: PvComboBox {
                            id: charsetCombo
                            objectName: "charsetCombo"
                            width: parent.width
                            model: ["utf8mb4", "utf8", "latin1", "ascii"]
                            onCurrentTextChanged: {
                                const list = root.collationMap[currentText]
                                collationCombo.model = list ? list : []
                                collationCombo.currentIndex = 0
                            }
                        }
                    }

                    LabeledField {
                        label: "Collation"
                        Layout.fillWidth: true
                        input: PvComboBox {
                            id: collationCombo
                            objectName: "collationCombo"
                            width: parent.width
                            model: root.collationMap["utf8mb4"]
                        }
                    }

                    Item {
                        Layout.fillHeight: true
                    }
                }

                Rectangle {
                    color: Theme.bgBase
                    radius: Theme.radius
                    border.color: Theme.border

                    TextArea {
                        objectName: "previewArea"

                        anchors.fill: parent
                        anchors.margins: 8
                        text: root.previewSql
                        readOnly: true
                        color: Theme.textPrimary
                        font.family: Theme.fontMono
                        font.pixelSize: Theme.fontSizeBase
                        background: Item {}
                        wrapMode: TextArea.Wrap
                        selectionColor: Theme.accentMuted
                        selectedTextColor: Theme.textWhite
                    }
                }
            }

            RowLayout {
                Layout.topMargin: Theme.spacingLg
                spacing: Theme.spacing

                Item {
                    Layout.fillWidth: true
                }

                PvButton {
                    objectName: "cancelButton"

                    text: "Cancel"
                    onClicked: {
                        root.rejected()
                        root.close()
                    }
                }

                PvButton {
                    objectName: "okButton"

                    text: "OK"
                    primary: true
                    enabled: nameField.text.trim().length > 0
                    onClicked: {
                        root.accepted(nameField.text.trim(), charsetCombo.currentText,
                                      collationCombo.currentText, root.previewSql)
                        root.close()
                    }
                }
            }
        }
    }
}
