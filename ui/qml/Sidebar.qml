import QtQuick
import Zelvo.Launcher

// "#sidebar": logo, navigation, the update box and the connection line.
Rectangle {
    id: sidebar
    required property QtObject launcher
    required property bool playView

    objectName: "sidebar"
    width: Theme.sidebarWidth
    color: Theme.sidebar

    Column {
        id: sideTop
        x: 18
        y: 26
        width: parent.width - 36
        Text {
            objectName: "logo"
            textFormat: Text.StyledText
            text: "ZELVO<font color=\"" + Theme.accent + "\">.</font>"
            font.pixelSize: Theme.fontLogo
            font.bold: true
            color: Theme.textStrong
            bottomPadding: 34
        }
        NavItem {
            objectName: "nav-play"
            width: parent.width
            text: "Играть"
            active: sidebar.playView
            onClicked: sidebar.launcher.show_play()
        }
        NavItem {
            objectName: "nav-settings"
            width: parent.width
            text: "Настройки"
            active: sidebar.launcher.show_settings
            onClicked: sidebar.launcher.show_settings_view()
        }
        NavItem {
            objectName: "nav-logs"
            width: parent.width
            text: "Логи"
            active: sidebar.launcher.show_logs
            onClicked: sidebar.launcher.show_logs_view()
        }
    }

    // Pushes the update box and the host line to the bottom.
    Item {
        objectName: "side-spacer"
        width: parent.width
        anchors.top: sideTop.bottom
        anchors.bottom: sideBottom.top
    }

    Column {
        id: sideBottom
        x: 18
        width: parent.width - 36
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 26
        Item {
            visible: sidebar.launcher.update_available
            width: parent.width
            height: updatebox.height + 12
            Rectangle {
                id: updatebox
                objectName: "updatebox"
                width: parent.width
                height: updateColumn.implicitHeight + 24
                color: Theme.accentSoft
                border.width: 1
                border.color: Theme.activeBorder
                radius: Theme.radius
                Column {
                    id: updateColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    Text {
                        objectName: "update-note"
                        width: parent.width
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        text: "Доступно обновление " + sidebar.launcher.update_version
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textUpdate
                        bottomPadding: 10
                    }
                    ActionButton {
                        objectName: "update-btn"
                        width: parent.width
                        height: 36
                        primary: true
                        text: "Обновить"
                        accessibleName: "Обновить лаунчер до версии " + sidebar.launcher.update_version
                        onClicked: sidebar.launcher.update_launcher()
                    }
                }
            }
        }
        Item {
            objectName: "sidebottom"
            width: parent.width
            height: 15 + Math.max(hoststatus.implicitHeight, version.implicitHeight)
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.sidebarLine
            }
            Row {
                id: hoststatus
                objectName: "hoststatus"
                y: 15
                spacing: 6
                Rectangle {
                    objectName: "hostdot"
                    width: 9
                    height: 9
                    radius: 5
                    anchors.verticalCenter: parent.verticalCenter
                    color: sidebar.launcher.host_ok ? Theme.accent
                                                    : (sidebar.launcher.host_bad ? Theme.error : Theme.pending)
                }
                Text {
                    objectName: "host-label"
                    textFormat: Text.PlainText
                    text: sidebar.launcher.host_label
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textMuted
                }
            }
            Text {
                id: version
                objectName: "version"
                textFormat: Text.PlainText
                y: 15
                anchors.right: parent.right
                text: "v" + sidebar.launcher.app_version
                font.pixelSize: Theme.fontTiny
                color: Theme.textVersion
            }
        }
    }
}
