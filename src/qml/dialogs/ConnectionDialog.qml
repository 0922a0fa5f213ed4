import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pelvor
import "../components"

// Creates or edits one connection profile. The caller writes the profile to
// show into initialInfo and receives the edited one from accepted(); the
// dialog stores nothing and never connects to a server.
Window {
    id: root

    // A binding rather than a literal, so that the change handler also runs
    // while the dialog is created and the fields start from the defaults.
    property var initialInfo: ({})

    signal accepted(var info)
    signal rejected()

    title: "Connection"
    width: 560
    height: 540
    minimumWidth: 480
    minimumHeight: 500
    flags: Qt.Dialog | Qt.WindowCloseButtonHint
    color: "transparent"
    modality: Qt.ApplicationModal

    onInitialInfoChanged: loadInfo(initialInfo)

    // Escape cancels, as in every other dialog.
    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: {
            root.rejected()
            root.close()
        }
    }

    function textOr(value, fallback) {
        return value ? String(value) : fallback
    }

    function loadInfo(info) {
        const i = info ? info : {}
        nameField.text = textOr(i.displayName, "")
        groupField.text = textOr(i.group, "")
        hostField.text = textOr(i.host, "localhost")
        portField.text = textOr(i.port, "3306")
        userField.text = textOr(i.username, "root")
        passField.text = textOr(i.password, "")
        savePassCheck.checked = i.savePassword !== false
        dbField.text = textOr(i.database, "")
        sshCheck.checked = i.useSsh ? true : false
        sshHostField.text = textOr(i.sshHost, "")
        sshPortField.text = textOr(i.sshPort, "22")
        sshUserField.text = textOr(i.sshUser, "")
        sshPassField.text = textOr(i.sshPassword, "")
        saveSshPassCheck.checked = i.saveSshPassword !== false
        httpCheck.checked = i.useHttp ? true : false
        httpUrlField.text = textOr(i.httpUrl, "")
    }

    function portOr(text, fallback) {
        const value = parseInt(text)
        return (isNaN(value) || value === 0) ? fallback : value
    }

    function buildInfo() {
        return {
            "displayName": nameField.text,
            "group": groupField.text,
            "host": hostField.text,
            "port": portOr(portField.text, 3306),
            "username": userField.text,
            "password": passField.text,
            "savePassword": savePassCheck.checked,
            "database": dbField.text,
            "useSsh": sshCheck.checked,
            "sshHost": sshHostField.text,
            "sshPort": portOr(sshPortField.text, 22),
            "sshUser": sshUserField.text,
            "sshPassword": sshPassField.text,
            "saveSshPassword": saveSshPassCheck.checked,
            "useHttp": httpCheck.checked,
            "httpUrl": httpUrlField.text
        }
    }

    component DialogCheckBox: CheckBox {
        id: check

        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeBase

        indicator: Rectangle {
            // Level with the label, which is centred in the box's height.
            y: (check.height - height) / 2
            implicitWidth: 18
            implicitHeight: 18
            radius: Theme.radius
            border.color: check.checked ? Theme.accent : Theme.borderLight
            color: check.checked ? Theme.accent : "transparent"

            Text {
                anchors.centerIn: parent
                visible: check.checked
                text: "\u2713"
                color: Theme.textWhite
                font.pixelSize: Theme.fontSizeSm
            }
        }

        contentItem: Text {
            text: check.text
            font: check.font
            color: Theme.textPrimary
            verticalAlignment: Text.AlignVCenter
            leftPadding: check.indicator.width + 8
        }
    }

    Rectangle {
        objectName: "shell"

        anchors.fill: parent
        color: Theme.bgPanel
        border.color: Theme.border
        radius: Theme.radiusLg
        clip: true

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 20
            spacing: Theme.spacingMd

            Text {
                objectName: "titleText"

                text: root.title
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeMd
                font.weight: Font.DemiBold
            }

            TabBar {
                id: connTabBar
                objectName: "connTabBar"

                Layout.fillWidth: true

                background: Rectangle {
                    color: Theme.bgBase
                }

                Repeater {
                    model: ["General", "SSH Tunnel", "HTTP Tunnel"]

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

                currentIndex: connTabBar.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true

                // General
                ColumnLayout {
                    spacing: Theme.spacing

                    RowLayout {
                        spacing: Theme.spacing

                        LabeledField {
                            label: "Connection Name"
                            required: true
                            Layout.fillWidth: true
                            input: PvTextField {
                                id: nameField
                                objectName: "nameField"
                                width: parent.width
                                placeholderText: "My Connection"
                            }
                        }

                        LabeledField {
                            label: "Group"
                            Layout.preferredWidth: 130
                            // A layout fills its row unless told otherwise.
                            Layout.fillWidth: false
                            input: PvTextField {
                                id: groupField
                                objectName: "groupField"
                                width: parent.width
                                placeholderText: "(none)"
                            }
                        }
                    }

                    RowLayout {
                        spacing: Theme.spacing

                        LabeledField {
                            label: "Host"
                            Layout.fillWidth: true
                            input: PvTextField {
                                id: hostField
                                objectName: "hostField"
                                width: parent.width
                                placeholderText: "localhost"
                            }
                        }

                        LabeledField {
                            label: "Port"
                            Layout.preferredWidth: 80
                            Layout.fillWidth: false
                            input: PvTextField {
                                id: portField
                                objectName: "portField"
                                width: parent.width
                                text: "3306"
                            }
                        }
                    }

                    LabeledField {
                        label: "Username"
                        Layout.fillWidth: true
                        input: PvTextField {
                            id: userField
                            objectName: "userField"
                            width: parent.width
                            placeholderText: "root"
                        }
                    }

                    LabeledField {
                        label: "Password"
                        Layout.fillWidth: true
                        input: PvTextField {
                            id: passField
                            objectName: "passField"
                            width: parent.width
                            placeholderText: "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
                            echoMode: TextInput.Password
                        }
                    }

                    DialogCheckBox {
                        id: savePassCheck
                        objectName: "savePassCheck"

                        text: "Save password"
                        checked: true
                    }

                    LabeledField {
                        label: "Default Database (optional)"
                        Layout.fillWidth: true
                        input: PvTextField {
                            id: dbField
                            objectName: "dbField"
                            width: parent.width
                            placeholderText: "my_database"
                        }
                    }

                    Item {
                        Layout.fillHeight: true
                    }
                }

                // SSH Tunnel
                ColumnLayout {
                    spacing: Theme.spacing

                    DialogCheckBox {
                        id: sshCheck
                        objectName: "sshCheck"

                        text: "Use SSH Tunnel"
                    }

                    ColumnLayout {
                        objectName: "sshSection"

                        spacing: Theme.spacing
                        Layout.fillWidth: true
                        enabled: sshCheck.checked
                        opacity: sshCheck.checked ? 1.0 : 0.4

                        Behavior on opacity {
                            NumberAnimation { duration: Theme.animFast }
                        }

                        RowLayout {
                            spacing: Theme.spacing

                            LabeledField {
                                label: "SSH Host"
                                Layout.fillWidth: true
                                input: PvTextField {
                                    id: sshHostField
                                    objectName: "sshHostField"
                                    width: parent.width
                                    placeholderText: "ssh.example.com"
                                }
                            }

                            LabeledField {
                                label: "Port"
                                Layout.preferredWidth: 80
                                Layout.fillWidth: false
                                input: PvTextField {
                                    id: sshPortField
                                    objectName: "sshPortField"
                                    width: parent.width
                                    text: "22"
                                }
                            }
                        }

                        LabeledField {
                            label: "SSH Username"
                            Layout.fillWidth: true
                            input: PvTextField {
                                id: sshUserField
                                objectName: "sshUserField"
                                width: parent.width
                                placeholderText: "ubuntu"
                            }
                        }

                        LabeledField {
                            label: "SSH Password"
                            Layout.fillWidth: true
                            input: PvTextField {
                                id: sshPassField
                                objectName: "sshPassField"
                                width: parent.width
                                echoMode: TextInput.Password
                            }
                        }

                        DialogCheckBox {
                            id: saveSshPassCheck
                            objectName: "saveSshPassCheck"

                            text: "Save password"
                            checked: true
                        }
                    }

                    Item {
                        Layout.fillHeight: true
                    }
                }

                // HTTP Tunnel
                ColumnLayout {
                    spacing: Theme.spacing

                    DialogCheckBox {
                        id: httpCheck
                        objectName: "httpCheck"

                        text: "Use HTTP Tunnel"
                    }

                    LabeledField {
                        objectName: "httpSection"

                        label: "Tunnel URL"
                        Layout.fillWidth: true
                        enabled: httpCheck.checked
                        opacity: httpCheck.checked ? 1.0 : 0.4

                        Behavior on opacity {
                            NumberAnimation { duration: Theme.animFast }
                        }

                        input: PvTextField {
                            id: httpUrlField
                            objectName: "httpUrlField"
                            width: parent.width
                            placeholderText: "https://example.com/tunnel.php"
                        }
                    }

                    Item {
                        Layout.fillHeight: true
                    }
                }
            }

            RowLayout {
                spacing: Theme.spacing
                Layout.topMargin: Theme.spacing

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
                    enabled: nameField.text.trim().length > 0 && hostField.text.trim().length > 0
                    onClicked: {
                        root.accepted(root.buildInfo())
                        root.close()
                    }
                }
            }
        }
    }
}
