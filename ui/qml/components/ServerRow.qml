import QtQuick
import Zelvo.Launcher

// ".server": one row of the server list. A disabled row (server_enabled
// false) is dimmed and ignores hover; its gear still works.
Rectangle {
    id: row
    required property int index
    required property string name
    required property string sub
    required property string players
    required property string nick
    required property bool server_enabled
    property bool selected: false
    signal clicked()
    signal gearClicked()

    objectName: "server-" + index
    height: 48
    radius: Theme.radius
    opacity: server_enabled ? 1.0 : 0.45
    border.width: 1
    border.color: selected ? Theme.accent
                           : (server_enabled && area.containsMouse ? Theme.rowHoverBorder : Theme.rowBorder)
    color: selected ? Theme.accentSoft : (server_enabled && area.containsMouse ? Theme.rowHover : Theme.row)
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: row.server_enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.clicked()
    }
    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        Text {
            objectName: "sname"
            anchors.verticalCenter: parent.verticalCenter
            text: row.name
            font.pixelSize: Theme.fontNav
            color: Theme.textStrong
        }
        Text {
            objectName: "ssep"
            visible: row.sub !== ""
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 8
            rightPadding: 8
            text: "/"
            font.pixelSize: Theme.fontNote
            color: Theme.textSeparator
        }
        Text {
            objectName: "saddr"
            visible: row.sub !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: row.sub
            font.pixelSize: Theme.fontNote
            color: Theme.textAddress
        }
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Text {
            objectName: "snick"
            visible: row.nick !== ""
            anchors.verticalCenter: parent.verticalCenter
            rightPadding: 10
            text: "(" + row.nick + ")"
            font.pixelSize: Theme.fontNote
            color: Theme.textNick
        }
        Rectangle {
            objectName: "players"
            visible: row.players !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: badge.implicitWidth + 18
            height: badge.implicitHeight + 8
            radius: Theme.radiusSmall
            color: row.server_enabled ? Theme.accentSoft : Theme.badgeOff
            Text {
                id: badge
                anchors.centerIn: parent
                text: row.players
                font.pixelSize: Theme.fontNote
                color: row.server_enabled ? Theme.accent : Theme.textMuted
            }
        }
        Item {
            width: 10
            height: 1
        }
        Rectangle {
            objectName: "gear-" + row.index
            width: 30
            height: 30
            radius: Theme.radiusSmall
            anchors.verticalCenter: parent.verticalCenter
            color: gearArea.containsMouse ? Theme.gearHover : Theme.none
            Accessible.role: Accessible.Button
            Accessible.name: "⚙"
            Text {
                anchors.centerIn: parent
                text: "⚙"
                font.pixelSize: Theme.fontInput
                color: gearArea.containsMouse ? Theme.textBright : Theme.textGear
            }
            MouseArea {
                id: gearArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                // The click reaches the row too: the gear's handler first.
                onClicked: {
                    row.gearClicked()
                    row.clicked()
                }
            }
        }
    }
}
