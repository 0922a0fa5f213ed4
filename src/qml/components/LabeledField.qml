import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pelvor

// A muted caption above one input control, with an optional required mark
// drawn right after the caption's text, on its line.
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
            // After the text, not after the caption's full width: that
            // would put the mark beside the next field's caption.
            x: lbl.contentWidth
        }
    }

    Item {
        id: inputSlot

        Layout.fillWidth: true
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 30
        clip: false
    }
}
