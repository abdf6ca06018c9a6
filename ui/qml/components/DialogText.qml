import QtQuick
import Zelvo.Launcher

// A dialog card's centred explanation; ".hl" parts are written with
// highlight(), in the accent colour.
Text {
    width: parent ? parent.width : implicitWidth
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    textFormat: Text.StyledText
    font.pixelSize: Theme.fontBody
    color: Theme.textDialog
    bottomPadding: 22

    function highlight(part) {
        return "<font color=\"" + Theme.accent + "\">" + part + "</font>"
    }
}
