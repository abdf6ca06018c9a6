import QtQuick
import Zelvo.Launcher

// Scrolls a Flickable by the mouse wheel in steps of three lines, at once
// and never past its ends (a touchpad's pixel deltas are taken as they
// come). It lies over the Flickable but takes neither clicks nor hover.
MouseArea {
    id: scroller
    required property Flickable flickable
    readonly property int notch: 60

    anchors.fill: flickable
    acceptedButtons: Qt.NoButton
    z: 1000
    onWheel: (wheel) => {
        const f = scroller.flickable
        let dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 120 * notch
        let dx = wheel.pixelDelta.x !== 0 ? wheel.pixelDelta.x : wheel.angleDelta.x / 120 * notch
        if (wheel.modifiers & Qt.ShiftModifier) {
            dx = dx !== 0 ? dx : dy
            dy = 0
        }
        f.contentY = Math.max(0, Math.min(f.contentHeight - f.height, f.contentY - dy))
        f.contentX = Math.max(0, Math.min(f.contentWidth - f.width, f.contentX - dx))
        wheel.accepted = true
    }
}
