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
            textFormat: Text.PlainText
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
            id: logscroll
            objectName: "logscroll"
            x: 14
            y: 12
            width: parent.width - 28
            height: parent.height - 24
            clip: true
            contentWidth: logtext.implicitWidth
            contentHeight: logtext.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            // The keys scroll the text when it has the focus.
            activeFocusOnTab: true
            Accessible.role: Accessible.StaticText
            Accessible.name: "Журнал лаунчера"
            function scrollBy(dx, dy) {
                contentX = Math.max(0, Math.min(contentWidth - width, contentX + dx))
                contentY = Math.max(0, Math.min(contentHeight - height, contentY + dy))
            }
            Keys.onUpPressed: scrollBy(0, -20)
            Keys.onDownPressed: scrollBy(0, 20)
            Keys.onLeftPressed: scrollBy(-40, 0)
            Keys.onRightPressed: scrollBy(40, 0)
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_PageUp) scrollBy(0, -height)
                else if (event.key === Qt.Key_PageDown) scrollBy(0, height)
                else if (event.key === Qt.Key_Home) scrollBy(-contentWidth, -contentHeight)
                else if (event.key === Qt.Key_End) scrollBy(0, contentHeight)
                else return
                event.accepted = true
            }
            Text {
                id: logtext
                objectName: "logtext"
                textFormat: Text.PlainText
                text: view.launcher.log_text
                font.pixelSize: Theme.fontSmall
                color: Theme.textLog
            }
        }
        WheelScroller { flickable: logscroll }
        ScrollBar {
            flickable: logscroll
            x: parent.width - 5 - width
            y: 12
            height: parent.height - 24
        }
        ScrollBar {
            flickable: logscroll
            horizontal: true
            x: 14
            y: parent.height - 5 - height
            width: parent.width - 28
        }
        FocusRing { visible: logscroll.activeFocus }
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
                accessibleName: "Копировать логи"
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
                accessibleName: "Открыть файл логов"
                onClicked: view.launcher.share_logs()
            }
            ActionButton {
                objectName: "refresh-logs"
                text: "Обновить"
                accessibleName: "Обновить логи"
                onClicked: view.launcher.refresh_logs()
            }
        }
        Text {
            objectName: "logstatus"
            textFormat: Text.PlainText
            visible: view.launcher.log_status !== ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: view.launcher.log_status
            font.pixelSize: Theme.fontNote
            color: Theme.accent
        }
    }
}
