import QtQuick
import Zelvo.Launcher

// ".region-btn" / ".wm-btn" (large) and ".font-btn" (compact): one choice of
// a row of exclusive options, highlighted while active.
Rectangle {
    id: choice
    property string text
    property bool active: false
    property bool compact: false
    signal clicked()

    implicitWidth: label.implicitWidth + 2 * (compact ? 18 : 26)
    implicitHeight: compact ? 36 : 40
    radius: compact ? Theme.radiusSmall : Theme.radius
    border.width: 1
    border.color: active ? Theme.activeBorder : (compact ? Theme.compactBorder : Theme.fieldBorder)
    color: active ? Theme.activeFill
                  : (area.containsMouse ? Theme.buttonHover : (compact ? Theme.hoverFill : Theme.button))
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.checked: active

    Text {
        id: label
        anchors.centerIn: parent
        text: choice.text
        font.pixelSize: choice.compact ? Theme.fontBody : Theme.fontButton
        color: choice.active ? Theme.accent : (choice.compact ? Theme.textNav : Theme.text)
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: choice.clicked()
    }
}
