import QtQuick
import Zelvo.Launcher

// "#ssmask": the nickname to use on one server, opened from its row's gear.
// The text box has the focus on open; Enter saves, Escape cancels.
DialogCard {
    id: dialog
    required property QtObject launcher

    objectName: "ssmask"
    visible: launcher.show_server_settings
    cardName: "sscard"
    cardWidth: 460
    initialFocus: nickField.input
    Accessible.name: "Настройки сервера " + launcher.ss_server_name
    onAccepted: launcher.save_server_settings()
    onRejected: launcher.close_server_settings()

    DialogTitle {
        objectName: "ss-title"
        bottomPadding: 20
        text: "Настройки " + dialog.launcher.ss_server_name
    }
    FieldLabel {
        width: parent.width
        wrapMode: Text.Wrap
        text: "Перезапись ника для сервера " + dialog.launcher.ss_server_name + ":"
    }
    TextField {
        id: nickField
        objectName: "ss-nick"
        width: parent.width
        maximumLength: 20
        accessibleName: "Ник для сервера " + dialog.launcher.ss_server_name
        value: dialog.launcher.ss_nick
        onEdited: (text) => dialog.launcher.ss_nick = text
    }
    Item {
        width: parent.width
        height: 22
    }
    Row {
        objectName: "ss-actions"
        anchors.right: parent.right
        spacing: 12
        ActionButton {
            objectName: "ss-cancel"
            text: "Отмена"
            onClicked: dialog.rejected()
        }
        ActionButton {
            objectName: "ss-save"
            primary: true
            text: "Сохранить"
            onClicked: dialog.accepted()
        }
    }
}
