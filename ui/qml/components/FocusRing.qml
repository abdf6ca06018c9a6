import QtQuick
import Zelvo.Launcher

// The keyboard focus ring around its parent control, shown while the control
// has the active focus. Mouse clicks never give a control the focus, so the
// ring appears only for keyboard use.
Rectangle {
    property real parentRadius: parent && parent.radius !== undefined ? parent.radius : 0
    anchors.fill: parent
    anchors.margins: -3
    radius: parentRadius + 3
    color: Theme.none
    border.width: Theme.focusRingWidth
    border.color: Theme.focusRing
    visible: parent && parent.activeFocus
}
