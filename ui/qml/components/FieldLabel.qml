import QtQuick
import Zelvo.Launcher

// ".field-label": the small grey caption above a control (7 below it).
Text {
    textFormat: Text.PlainText
    font.pixelSize: Theme.fontSmall
    color: Theme.textLabel
    bottomPadding: 7
}
