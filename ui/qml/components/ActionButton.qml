import QtQuick
import Zelvo.Launcher

// ".btn": a rounded text button; "primary" is the green call to action.
Rectangle {
    id: button
    property string text
    property bool primary: false
    property int textSize: Theme.fontButton
    property int sidePadding: 22
    signal clicked()

    implicitWidth: label.implicitWidth + 2 * sidePadding
    implicitHeight: Theme.buttonHeight
    radius: Theme.radius
    color: primary ? Theme.accent : (area.containsMouse ? Theme.buttonHover : Theme.button)
    Accessible.role: Accessible.Button
    Accessible.name: text

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        color: button.primary ? Theme.accentText : Theme.textBright
        font.pixelSize: button.textSize
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
