import QtQuick
import Zelvo.Launcher

// The play view: welcome, the nickname, the server list and the Play button.
Item {
    id: view
    required property QtObject launcher

    objectName: "view-play"

    Item {
        id: topbar
        objectName: "topbar"
        width: parent.width
        height: Math.max(welcome.implicitHeight, nickbox.implicitHeight)
        Column {
            id: welcome
            width: parent.width - nickbox.width - 16
            PageTitle { text: "Добро пожаловать!" }
            Text {
                text: "Выбери сервер и заходи в игру."
                font.pixelSize: Theme.fontNote
                color: Theme.textMuted
            }
        }
        Column {
            id: nickbox
            objectName: "nickbox"
            anchors.right: parent.right
            FieldLabel { text: "Никнейм" }
            TextField {
                objectName: "nick"
                nick: true
                maximumLength: 20
                value: view.launcher.nickname
                onEdited: (text) => view.launcher.nickname = text
            }
        }
    }
    FieldLabel {
        id: serversHead
        objectName: "servers-head"
        y: topbar.height + 22
        bottomPadding: 0
        text: "Серверы"
    }
    Item {
        objectName: "serverlist"
        y: serversHead.y + serversHead.height + 10
        width: parent.width
        height: play.y - 18 - y
        Text {
            objectName: "empty"
            visible: view.launcher.servers_loading
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            padding: 24
            text: "Загружаем список серверов..."
            font.pixelSize: Theme.fontBody
            color: Theme.textMuted
        }
        Text {
            objectName: "empty"
            visible: view.launcher.no_servers
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            padding: 24
            text: "Серверов пока нет."
            font.pixelSize: Theme.fontBody
            color: Theme.textMuted
        }
        ListView {
            objectName: "server-rows"
            anchors.fill: parent
            clip: true
            spacing: 6
            boundsBehavior: Flickable.StopAtBounds
            model: view.launcher.servers
            delegate: ServerRow {
                width: ListView.view.width
                selected: index === view.launcher.selected
                onClicked: view.launcher.select(index)
                onGearClicked: view.launcher.server_settings(index)
            }
        }
    }
    Rectangle {
        id: play
        objectName: "play"
        readonly property bool disabled: !view.launcher.can_play
        width: parent.width
        height: 56
        anchors.bottom: parent.bottom
        radius: 12
        color: disabled ? Theme.playDisabled : (playArea.containsMouse ? Theme.accentHover : Theme.accent)
        Accessible.role: Accessible.Button
        Accessible.name: view.launcher.play_label
        Text {
            anchors.centerIn: parent
            text: view.launcher.play_label
            font.pixelSize: Theme.fontTitle
            font.bold: true
            color: play.disabled ? Theme.textMuted : Theme.accentText
        }
        MouseArea {
            id: playArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: play.disabled ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: view.launcher.play()
        }
    }
}
