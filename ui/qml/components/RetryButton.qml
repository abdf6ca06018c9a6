import QtQuick
import Zelvo.Launcher

// «Повторить»: reach the CDN and load the server list now. While an attempt
// runs it says so and ignores presses (it stays enabled, so it keeps the
// keyboard focus).
ActionButton {
    id: button
    required property QtObject launcher

    objectName: "retry"
    opacity: launcher.retrying ? 0.6 : 1.0
    text: launcher.retrying ? "Подключаемся..." : "Повторить"
    accessibleName: launcher.retrying ? "Подключаемся к серверу загрузки" : "Повторить подключение"
    onClicked: if (!launcher.retrying) launcher.retry()
}
