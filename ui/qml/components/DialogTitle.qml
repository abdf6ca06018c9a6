import QtQuick
import Zelvo.Launcher

// A dialog card's centred white title.
Text {
    textFormat: Text.PlainText
    width: parent ? parent.width : implicitWidth
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    font.pixelSize: Theme.fontTitle
    font.bold: true
    color: Theme.textStrong
}
