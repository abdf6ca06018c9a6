import QtQuick
import Zelvo.Launcher

// "label.check": a drawn 24 x 24 box, its tick shown while checked, and a
// label. Space or Enter toggles it.
Item {
    id: check
    property string text
    property bool checked: false
    signal toggled()

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 16
    activeFocusOnTab: true
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checked: checked
    Accessible.onPressAction: toggled()
    Accessible.onToggleAction: toggled()
    Keys.onReturnPressed: toggled()
    Keys.onEnterPressed: toggled()
    Keys.onSpacePressed: toggled()

    Row {
        id: row
        spacing: 12
        Rectangle {
            objectName: "cbox"
            width: 24
            height: 24
            radius: 6
            border.width: 2
            border.color: check.checked ? Theme.accent
                                        : (area.containsMouse ? Theme.checkboxHoverBorder : Theme.rowHoverBorder)
            color: check.checked ? Theme.accent : Theme.field
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "tick"
                visible: check.checked
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                text: "✔"
                font.pixelSize: Theme.fontLarge
                font.bold: true
                color: Theme.page
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: check.text
            font.pixelSize: Theme.fontButton
            color: Theme.text
        }
    }
    MouseArea {
        id: area
        anchors.fill: row
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: check.toggled()
    }
    FocusRing {
        anchors.fill: row
        visible: check.activeFocus
    }
}
