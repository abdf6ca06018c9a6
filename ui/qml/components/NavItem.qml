import QtQuick
import Zelvo.Launcher

// ".nav": one entry of the sidebar navigation (8 below it).
Item {
    id: nav
    property string text
    property bool active: false
    signal clicked()

    implicitHeight: box.height + 8
    activeFocusOnTab: true
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selected: active
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()

    Rectangle {
        id: box
        width: parent.width
        height: label.implicitHeight + 24
        radius: Theme.radius
        color: nav.active ? Theme.activeFill : (area.containsMouse ? Theme.hoverFill : Theme.none)
        Text {
            id: label
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: nav.text
            font.pixelSize: Theme.fontNav
            color: nav.active ? Theme.accent : (area.containsMouse ? Theme.textBright : Theme.textNav)
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: nav.clicked()
        }
        FocusRing { visible: nav.activeFocus }
    }
}
