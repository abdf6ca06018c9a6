import QtQuick
import Zelvo.Launcher

// "#permmask" (Android only): asks for the permission to install updates.
DialogCard {
    id: dialog
    required property QtObject launcher

    objectName: "permmask"
    visible: launcher.need_install_perm
    cardName: "permcard"
    onAccepted: launcher.grant_install()
    onRejected: launcher.dismiss_install_perm()
    DialogTitle {
        objectName: "perm-title"
        font.pixelSize: Theme.fontLarge
        bottomPadding: 12
        text: "Нужно разрешение"
    }
    DialogText {
        objectName: "perm-text"
        text: "Для установки обновлений надо выдать разрешение на установку из неизвестных источников."
    }
    Row {
        objectName: "perm-actions"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        ActionButton {
            objectName: "perm-grant"
            primary: true
            text: "Выдать"
            onClicked: dialog.launcher.grant_install()
        }
        ActionButton {
            objectName: "perm-later"
            text: "Позже"
            onClicked: dialog.launcher.dismiss_install_perm()
        }
    }
}
