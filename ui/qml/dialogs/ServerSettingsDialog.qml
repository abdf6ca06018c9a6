import QtQuick
import Zelvo.Launcher

// "#ssmask": the nickname to use on one server, opened from its row's gear.
DialogCard {
    id: dialog
    required property QtObject launcher

    objectName: "ssmask"
    visible: launcher.show_server_settings
    cardName: "sscard"
    cardWidth: 460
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
        objectName: "ss-nick"
        width: parent.width
        maximumLength: 20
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
            onClicked: dialog.launcher.close_server_settings()
        }
        ActionButton {
            objectName: "ss-save"
            primary: true
            text: "Сохранить"
            onClicked: dialog.launcher.save_server_settings()
        }
    }
}
