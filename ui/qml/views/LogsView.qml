import QtQuick
import Zelvo.Launcher

// The logs view: the recent log lines, scrolling both ways, and the buttons
// that copy, open and refresh them.
Item {
    id: view
    required property QtObject launcher

    objectName: "view-logs"

    Column {
        id: logsHead
        width: parent.width
        PageTitle { text: "Логи" }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Если что-то не работает — скопируй логи и отправь их нам, так мы быстрее найдём причину."
            font.pixelSize: Theme.fontNote
            color: Theme.textMuted
            bottomPadding: 26
        }
    }
    Rectangle {
        objectName: "logbox"
        y: logsHead.height
        width: parent.width
        height: logactions.y - 16 - y
        color: Theme.logBox
        border.width: 1
        border.color: Theme.rowBorder
        radius: Theme.radius
        Flickable {
            objectName: "logscroll"
            x: 14
            y: 12
            width: parent.width - 28
            height: parent.height - 24
            clip: true
            contentWidth: logtext.implicitWidth
            contentHeight: logtext.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            Text {
                id: logtext
                objectName: "logtext"
                textFormat: Text.PlainText
                text: view.launcher.log_text
                font.pixelSize: Theme.fontSmall
                color: Theme.textLog
            }
        }
    }
    Item {
        id: logactions
        objectName: "logactions"
        width: parent.width
        height: Theme.buttonHeight
        anchors.bottom: parent.bottom
        Row {
            spacing: 12
            ActionButton {
                objectName: "copy-logs"
                primary: true
                text: "Копировать"
                onClicked: view.launcher.copy_logs()
            }
            ActionButton {
                visible: view.launcher.is_android
                text: "Отправить файлом"
                onClicked: view.launcher.share_logs()
            }
            ActionButton {
                objectName: "share-logs"
                visible: !view.launcher.is_android
                text: "Открыть файл"
                onClicked: view.launcher.share_logs()
            }
            ActionButton {
                objectName: "refresh-logs"
                text: "Обновить"
                onClicked: view.launcher.refresh_logs()
            }
        }
        Text {
            objectName: "logstatus"
            visible: view.launcher.log_status !== ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: view.launcher.log_status
            font.pixelSize: Theme.fontNote
            color: Theme.accent
        }
    }
}
