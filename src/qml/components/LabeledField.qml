import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pelvor

// A muted caption above one input control, with an optional required mark
// drawn just beyond the field's right edge, level with the caption.
ColumnLayout {
    id: root

    property alias label: lbl.text
    property alias input: inputSlot.children
    property bool required: false

    spacing: 4

    Text {
        id: lbl

        Layout.fillWidth: true
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeSm

        Text {
            visible: root.required
            text: " *"
            color: Theme.danger
            font: lbl.font
            anchors.left: parent.right
        }
    }

    Item {
        id: inputSlot

        Layout.fillWidth: true
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 30
        clip: false
    }
}
