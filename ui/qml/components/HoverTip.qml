import QtQuick
import Zelvo.Launcher

// One tooltip for the whole document, above everything: a control asks for
// it with show(text, item) while hovered and gives it back with hide(item).
// The text is drawn as plain text: it may come from the CDN.
Rectangle {
    id: tip
    property Item target: null
    property string text
    property Item pending: null
    property string pendingText

    objectName: "tooltip"
    visible: target !== null && text !== ""
    z: 1000
    width: Math.min(label.implicitWidth + 20, parent ? parent.width - 16 : 400)
    height: label.implicitHeight + 12
    radius: Theme.radiusSmall
    color: Theme.tip
    border.width: 1
    border.color: Theme.tipBorder

    function show(text, item) {
        pending = item
        pendingText = text
        delay.restart()
    }
    function hide(item) {
        if (pending === item) {
            pending = null
            delay.stop()
        }
        if (target === item) target = null
    }
    function place() {
        if (!target || !parent) return
        const below = target.mapToItem(parent, 0, target.height + 6)
        x = Math.max(8, Math.min(below.x, parent.width - width - 8))
        y = below.y + height > parent.height - 8 ? target.mapToItem(parent, 0, 0).y - height - 6
                                                 : below.y
    }

    Timer {
        id: delay
        interval: Theme.tipDelay
        onTriggered: {
            tip.text = tip.pendingText
            tip.target = tip.pending
            tip.place()
        }
    }
    Text {
        id: label
        x: 10
        y: 6
        width: tip.width - 20
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: tip.text
        font.pixelSize: Theme.fontNote
        color: Theme.textBright
    }
}
