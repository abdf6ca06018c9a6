import QtQuick
import Zelvo.Launcher

// The play view: welcome, the nickname, the server list and the Play button.
// Enter in the nickname box plays. While the CDN cannot be reached (or the
// list failed) it offers «Повторить»; the core also retries by itself.
Item {
    id: view
    required property QtObject launcher
    required property HoverTip tip

    objectName: "view-play"

    Item {
        id: topbar
        objectName: "topbar"
        width: parent.width
        height: Math.max(welcome.implicitHeight, nickbox.implicitHeight)
        Column {
            id: welcome
            width: parent.width - nickbox.width - 16
            PageTitle {
                width: parent.width
                elide: Text.ElideRight
                text: "Добро пожаловать!"
            }
            Text {
                width: parent.width
                elide: Text.ElideRight
                textFormat: Text.PlainText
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
                accessibleName: "Никнейм"
                value: view.launcher.nickname
                onEdited: (text) => view.launcher.nickname = text
                onAccepted: view.launcher.play()
            }
        }
    }
    Item {
        id: serversHead
        objectName: "servers-head"
        y: topbar.height + 22
        width: parent.width
        height: Math.max(serversLabel.implicitHeight, headRetry.visible ? headRetry.height : 0)
        FieldLabel {
            id: serversLabel
            anchors.verticalCenter: parent.verticalCenter
            bottomPadding: 0
            text: "Серверы"
        }
        // Offline with a list from before: the list stays, the retry sits here.
        RetryButton {
            id: headRetry
            anchors.right: parent.right
            height: 30
            sidePadding: 14
            textSize: Theme.fontNote
            visible: view.launcher.can_retry && view.launcher.have_servers
            launcher: view.launcher
        }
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
            textFormat: Text.PlainText
            text: "Загружаем список серверов..."
            font.pixelSize: Theme.fontBody
            color: Theme.textMuted
        }
        Column {
            visible: view.launcher.no_servers
            width: parent.width
            Text {
                objectName: "empty"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                padding: 24
                textFormat: Text.PlainText
                text: "Серверов пока нет."
                font.pixelSize: Theme.fontBody
                color: Theme.textMuted
            }
            RetryButton {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: view.launcher.can_retry
                launcher: view.launcher
            }
        }
        ListView {
            id: rows
            objectName: "server-rows"
            anchors.fill: parent
            clip: true
            spacing: 6
            boundsBehavior: Flickable.StopAtBounds
            model: view.launcher.servers
            // An empty list would take the clicks meant for the retry below it.
            visible: count > 0
            delegate: ServerRow {
                width: ListView.view.width
                tip: view.tip
                selected: index === view.launcher.selected
                onClicked: view.launcher.select(index)
                onGearClicked: view.launcher.server_settings(index)
                onFocused: rows.positionViewAtIndex(index, ListView.Contain)
            }
        }
        WheelScroller { flickable: rows }
        ScrollBar {
            flickable: rows
            anchors.right: parent.right
            anchors.rightMargin: -10
            height: parent.height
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
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: view.launcher.play_label
        Accessible.onPressAction: view.launcher.play()
        Keys.onReturnPressed: view.launcher.play()
        Keys.onEnterPressed: view.launcher.play()
        Keys.onSpacePressed: view.launcher.play()
        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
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
        FocusRing {}
    }
}
