import QtQuick
import Zelvo.Launcher

// ".region-btn" / ".wm-btn" (large) and ".font-btn" (compact): one choice of
// a row of exclusive options, highlighted while active. group names the
// setting for assistive technology («Регион загрузки: RU»).
Rectangle {
    id: choice
    property string text
    property string group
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
    activeFocusOnTab: true
    Accessible.role: Accessible.RadioButton
    Accessible.name: group !== "" ? group + ": " + text : text
    Accessible.checked: active
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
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
    FocusRing {}
}
