import QtQuick
import Zelvo.Launcher

// A dialog mask over the whole window with its centred card; the mask
// swallows every click and hover meant for what lies below. On open the
// keyboard focus moves to initialFocus (or the card's first control); Enter
// accepts and Escape rejects the dialog.
Rectangle {
    id: mask
    property int cardWidth: 420
    property int cardPadding: 28
    property string cardName
    property Item initialFocus: null
    default property alias content: column.data
    signal accepted()
    signal rejected()

    anchors.fill: parent
    color: Theme.mask
    Accessible.role: Accessible.Dialog
    Keys.onReturnPressed: accepted()
    Keys.onEnterPressed: accepted()
    Keys.onEscapePressed: rejected()

    ModalFocus {
        modal: mask
        initial: mask.initialFocus
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }
    Rectangle {
        objectName: mask.cardName
        anchors.centerIn: parent
        width: Math.min(mask.cardWidth, mask.width - 32)
        height: column.implicitHeight + 2 * mask.cardPadding
        radius: 14
        color: Theme.card
        border.width: 1
        border.color: Theme.cardBorder
        Column {
            id: column
            x: mask.cardPadding
            y: mask.cardPadding
            width: parent.width - 2 * mask.cardPadding
        }
    }
}
