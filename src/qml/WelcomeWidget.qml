import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pelvor

// The start screen shown while no work tab is open: the product's hero block,
// three action cards and a footer. It does nothing itself; each card raises
// one signal that the main window connects by name.
Item {
    id: root

    signal newConnectionRequested()
    signal importConnectionRequested()
    signal exportConnectionRequested()

    component WelcomeCard: Rectangle {
        id: cardRoot

        property string icon: ""
        property string title: ""
        property string desc: ""

        signal cardClicked()

        readonly property bool hovered: cardMouse.containsMouse

        width: 225
        height: 130
        implicitWidth: 225
        implicitHeight: 130
        radius: 10
        color: hovered ? Theme.bgBase : Theme.bgDeep
        border.color: hovered ? Theme.bgSurface : Theme.bgBase
        border.width: 1

        Behavior on color {
            ColorAnimation { duration: 150 }
        }

        transform: Translate {
            objectName: "cardLift"

            y: cardRoot.hovered ? -3 : 0

            Behavior on y {
                NumberAnimation {
                    duration: 160
                    easing.type: Easing.OutCubic
                }
            }
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 20
            spacing: 10

            RowLayout {
                spacing: 14

                Image {
                    id: cardIcon
                    objectName: "cardIcon"

                    source: cardRoot.icon
                    width: 26
                    height: 26
                    Layout.preferredWidth: 26
                    Layout.preferredHeight: 26
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    visible: status === Image.Ready
                }

                Rectangle {
                    objectName: "cardFallback"

                    width: 26
                    height: 26
                    Layout.preferredWidth: 26
                    Layout.preferredHeight: 26
                    radius: 13
                    color: Theme.bgSurface
                    visible: cardRoot.icon === "" || iconFallback.status !== Image.Ready

                    Image {
                        id: iconFallback

                        anchors.fill: parent
                        source: cardRoot.icon
                        fillMode: Image.PreserveAspectFit
                        visible: false
                    }
                }

                Text {
                    text: cardRoot.title
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    Layout.fillWidth: true
                }
            }

            Text {
                text: cardRoot.desc
                color: Theme.textDisabled
                font.family: Theme.fontFamily
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        MouseArea {
            id: cardMouse

            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: cardRoot.cardClicked()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.bgDeep
    }

    ColumnLayout {
        objectName: "mainColumn"

        anchors.centerIn: parent
        width: Math.min(root.width - 80, 800)
        spacing: 0

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10

            Image {
                objectName: "appIcon"

                Layout.alignment: Qt.AlignHCenter
                source: "qrc:/icons/app_icon.svg"
                width: 80
                height: 80
                Layout.preferredWidth: 80
                Layout.preferredHeight: 80
                sourceSize.width: 80
                sourceSize.height: 80
                fillMode: Image.PreserveAspectFit
                smooth: true
            }

            Text {
                objectName: "titleText"

                Layout.alignment: Qt.AlignHCenter
                text: "Pelvor"
                color: Theme.textWhite
                font.family: Theme.fontFamily
                font.pixelSize: 28
                font.weight: Font.Bold
            }

            Text {
                objectName: "subtitleText"

                Layout.alignment: Qt.AlignHCenter
                text: "Native database management, compact and powerful."
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }

            Text {
                objectName: "versionText"

                Layout.alignment: Qt.AlignHCenter
                // "App" is released before the page at shut-down.
                text: typeof App !== "undefined" && App ? "v" + App.appVersion : "v"
                color: Theme.textDisabled
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }

        Item {
            height: 50
            Layout.preferredHeight: 50
        }

        RowLayout {
            objectName: "cardsRow"

            Layout.alignment: Qt.AlignHCenter
            spacing: 24

            WelcomeCard {
                objectName: "newConnectionCard"

                icon: "qrc:/icons/new_connection.svg"
                title: "New Connection"
                desc: "Start a fresh database session."
                onCardClicked: root.newConnectionRequested()
            }

            WelcomeCard {
                objectName: "importConnectionsCard"

                icon: "qrc:/icons/import.svg"
                title: "Import Connections"
                desc: "Reload existing setup connections."
                onCardClicked: root.importConnectionRequested()
            }

            WelcomeCard {
                objectName: "exportConnectionsCard"

                icon: "qrc:/icons/export.svg"
                title: "Export Connections"
                desc: "Backup your connections to a file."
                onCardClicked: root.exportConnectionRequested()
            }
        }

        Item {
            height: 48
            Layout.preferredHeight: 48
        }

        Text {
            objectName: "footerText"

            Layout.alignment: Qt.AlignHCenter
            text: "\u00a9 2026 PelvorTeam. Free to use for your own databases."
            color: Theme.textDisabled
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
    }
}
