import QtQuick
import Zelvo.Launcher

// ".path-note": a wrapped explanatory line under a setting (14 below it).
Text {
    width: parent ? parent.width : implicitWidth
    wrapMode: Text.Wrap
    font.pixelSize: Theme.fontSmall
    color: Theme.textMuted
    bottomPadding: 14
}
