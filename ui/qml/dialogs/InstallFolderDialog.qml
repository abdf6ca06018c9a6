import QtQuick
import Zelvo.Launcher

// "#dirmask": asks where to install the game (first run, or a folder that
// cannot be used).
DialogCard {
    id: dialog
    required property QtObject launcher

    objectName: "dirmask"
    visible: launcher.need_install_dir
    cardName: "dircard"
    cardWidth: 460
    cardPadding: 30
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
              + highlight("D:\\games") + ", игра появится в " + highlight("D:\\games\\ZelvoOnline") + "."
    }
    Row {
        objectName: "dir-actions"
        anchors.horizontalCenter: parent.horizontalCenter
        ActionButton {
            objectName: "dir-choose"
            height: 46
            sidePadding: 30
            textSize: Theme.fontNav
            primary: true
            text: "Выбрать папку"
            onClicked: dialog.launcher.browse_dir()
        }
    }
}
