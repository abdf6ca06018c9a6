import QtQuick
import Zelvo.Launcher

// "#overlay": progress or error over the whole window, blocking input. Its
// texts come from the core (file names from the CDN among them) and are
// plain text. Escape asks to cancel a transfer; Enter or Escape closes an
// error.
Rectangle {
    id: overlay
    property string title
    property string detail
    property bool isError: false
    property int progressPercent: 0
    property string splash
    property bool canCancel: false
    signal cancelClicked()
    signal closeClicked()

    objectName: "overlay"
    anchors.fill: parent
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title
    Accessible.description: detail
    Keys.onEscapePressed: {
        if (isError) closeClicked()
        else if (canCancel) cancelClicked()
    }
    Keys.onReturnPressed: if (isError) closeClicked()
    Keys.onEnterPressed: if (isError) closeClicked()

    ModalFocus {
        modal: overlay
        initial: overlay.isError ? closeButton : null
    }
    // A transfer that fails while shown: its OK takes the keys.
    onIsErrorChanged: if (visible && isError) Qt.callLater(() => closeButton.forceActiveFocus())
    gradient: Gradient {
        GradientStop { position: 0.0; color: Theme.overlayTop }
        GradientStop { position: 1.0; color: Theme.overlayBottom }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width, 900)
        Text {
            objectName: "ov-title"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: overlay.title
            font.pixelSize: Theme.fontHeadline
            font.bold: true
            color: overlay.isError ? Theme.error : Theme.textStrong
            bottomPadding: 8
        }
        Text {
            objectName: "ov-detail"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: overlay.detail
            font.pixelSize: Theme.fontNote
            color: Theme.textLabel
            bottomPadding: 22
        }
        Rectangle {
            objectName: "bar-track"
            visible: !overlay.isError
            anchors.horizontalCenter: parent.horizontalCenter
            width: 460
            height: 10
            radius: 5
            color: Theme.hoverFill
            Rectangle {
                objectName: "bar-fill"
                height: 10
                radius: 5
                color: Theme.accent
                width: Math.max(0, parent.width * overlay.progressPercent / 100)
            }
        }
        Text {
            objectName: "ov-splash"
            textFormat: Text.PlainText
            visible: !overlay.isError
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            topPadding: 18
            text: overlay.splash
            font.pixelSize: Theme.fontBody
            color: Theme.textMuted
        }
        Item {
            visible: overlay.canCancel
            anchors.horizontalCenter: parent.horizontalCenter
            width: cancelButton.width
            height: cancelButton.height + 26
            ActionButton {
                id: cancelButton
                objectName: "ov-cancel"
                y: 26
                text: "Отмена"
                onClicked: overlay.cancelClicked()
            }
        }
        Item {
            visible: overlay.isError
            anchors.horizontalCenter: parent.horizontalCenter
            width: closeButton.width
            height: closeButton.height + 22
            ActionButton {
                id: closeButton
                objectName: "ov-close"
                y: 22
                primary: true
                text: "OK"
                onClicked: overlay.closeClicked()
            }
        }
    }
}
