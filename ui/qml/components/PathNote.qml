import QtQuick
import Zelvo.Launcher

// ".path-note": a wrapped explanatory line under a setting (12 below it).
Text {
    textFormat: Text.PlainText
    width: parent ? parent.width : implicitWidth
    wrapMode: Text.Wrap
    font.pixelSize: Theme.fontSmall
    color: Theme.textMuted
    bottomPadding: 12
}
