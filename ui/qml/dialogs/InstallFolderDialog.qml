import QtQuick
import Zelvo.Launcher

// "#dirmask": asks where to install the game (first run, or a folder that
// cannot be used). The example shows the paths of the system it runs on.
// Enter chooses a folder; the dialog cannot be closed without one.
DialogCard {
    id: dialog
    required property QtObject launcher
    readonly property bool windows: Qt.platform.os === "windows"
    readonly property string exampleFolder: windows ? "D:\\games" : "~/Games"
    readonly property string exampleGame: windows ? "D:\\games\\ZelvoOnline" : "~/Games/ZelvoOnline"

    objectName: "dirmask"
    visible: launcher.need_install_dir
    cardName: "dircard"
    cardWidth: 460
    cardPadding: 30
    initialFocus: choose
    Accessible.name: "Куда установить игру?"
    onAccepted: launcher.browse_dir()

    DialogTitle {
        objectName: "dir-title"
        bottomPadding: 14
        text: "Куда установить игру?"
    }
    DialogText {
        objectName: "dir-text"
        bottomPadding: 24
        lineHeightMode: Text.FixedHeight
        lineHeight: 21
        text: "Перед первым запуском выберите папку, куда установить Zelvo Online (нужно ~4.5 ГБ свободного места).<br><br>Например, если выбрать "
              + highlight(dialog.exampleFolder) + ", игра появится в " + highlight(dialog.exampleGame) + "."
    }
    Row {
        objectName: "dir-actions"
        anchors.horizontalCenter: parent.horizontalCenter
        ActionButton {
            id: choose
            objectName: "dir-choose"
            height: 46
            sidePadding: 30
            textSize: Theme.fontNav
            primary: true
            text: "Выбрать папку"
            onClicked: dialog.accepted()
        }
    }
}
