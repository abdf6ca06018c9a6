import QtQuick
import Zelvo.Launcher

// ".btn": a rounded text button; "primary" is the green call to action.
// Reached with Tab; Enter or Space presses it.
Rectangle {
    id: button
    property string text
    property string accessibleName: text
    property bool primary: false
    property int textSize: Theme.fontButton
    property int sidePadding: 22
    signal clicked()

    function press() {
        if (enabled) clicked()
    }

    implicitWidth: label.implicitWidth + 2 * sidePadding
    implicitHeight: Theme.buttonHeight
    radius: Theme.radius
    color: primary ? Theme.accent : (area.containsMouse ? Theme.buttonHover : Theme.button)
    opacity: enabled ? 1.0 : 0.6
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: press()
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()
    Keys.onSpacePressed: press()

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: button.text
        color: button.primary ? Theme.accentText : Theme.textBright
        font.pixelSize: button.textSize
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.press()
    }
    FocusRing {}
}
