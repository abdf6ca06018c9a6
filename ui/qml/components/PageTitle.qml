import QtQuick
import Zelvo.Launcher

// "h1": the white title at the top of a view.
Text {
    textFormat: Text.PlainText
    font.pixelSize: Theme.fontPage
    font.bold: true
    color: Theme.textStrong
    bottomPadding: 4
}
