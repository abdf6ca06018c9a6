import QtQuick
import Zelvo.Launcher

// "#batterymask" (Android only): asks to switch off battery optimisation.
DialogCard {
    id: dialog
    required property QtObject launcher

    objectName: "batterymask"
    visible: launcher.need_battery_opt
    cardName: "batterycard"
    onAccepted: launcher.grant_battery_opt()
    onRejected: launcher.dismiss_battery_opt()
    DialogTitle {
        objectName: "battery-title"
        font.pixelSize: Theme.fontLarge
        bottomPadding: 12
        text: "Стабильное подключение"
    }
    DialogText {
        objectName: "battery-text"
        lineHeightMode: Text.FixedHeight
        lineHeight: 21
        text: "Для стабильного подключения к серверам отключите энергосбережение для "
              + highlight("ZelvoLauncher") + ".<br><br>Это займёт пару секунд в настройках Android."
    }
    Row {
        objectName: "battery-actions"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        ActionButton {
            objectName: "battery-grant"
            primary: true
            text: "Отключить"
            onClicked: dialog.launcher.grant_battery_opt()
        }
        ActionButton {
            objectName: "battery-later"
            text: "Не хочу"
            onClicked: dialog.launcher.dismiss_battery_opt()
        }
    }
}
