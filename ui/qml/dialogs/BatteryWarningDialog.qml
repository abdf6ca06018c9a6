import QtQuick
import Zelvo.Launcher

// "#batterywarnmask" (Android only): what keeping battery optimisation costs.
DialogCard {
    id: dialog
    required property QtObject launcher

    objectName: "batterywarnmask"
    visible: launcher.need_battery_opt_warn
    cardName: "batterywarncard"
    onAccepted: launcher.grant_battery_opt()
    onRejected: launcher.dismiss_battery_opt_warn()
    DialogTitle {
        objectName: "batterywarn-title"
        font.pixelSize: Theme.fontLarge
        bottomPadding: 12
        text: "Соединение может обрываться"
    }
    DialogText {
        objectName: "batterywarn-text"
        lineHeightMode: Text.FixedHeight
        lineHeight: 21
        text: "Если оставить энергосбережение включённым, при сворачивании игры сервер будет разрывать соединение с вами — это особенность работы этого режима на Android."
    }
    Row {
        objectName: "batterywarn-actions"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        ActionButton {
            objectName: "batterywarn-grant"
            primary: true
            text: "Отключить"
            onClicked: dialog.launcher.grant_battery_opt()
        }
        ActionButton {
            objectName: "batterywarn-ok"
            text: "Понял(а)"
            onClicked: dialog.launcher.dismiss_battery_opt_warn()
        }
    }
}
