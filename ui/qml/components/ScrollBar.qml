import QtQuick
import Zelvo.Launcher

// A thin scroll bar for a Flickable, shown whenever its content does not fit;
// the handle can be dragged and the track clicked. Vertical unless
// horizontal is set.
Item {
    id: bar
    required property Flickable flickable
    property bool horizontal: false
    readonly property real contentSize: horizontal ? flickable.contentWidth : flickable.contentHeight
    readonly property real viewSize: horizontal ? flickable.width : flickable.height
    readonly property real position: horizontal ? flickable.contentX : flickable.contentY
    readonly property real length: horizontal ? width : height
    readonly property real handleSize: contentSize > 0 ? Math.max(24, length * viewSize / contentSize) : length
    readonly property real range: Math.max(0, contentSize - viewSize)

    visible: contentSize > viewSize + 0.5
    width: horizontal ? undefined : Theme.scrollBarWidth
    height: horizontal ? Theme.scrollBarWidth : undefined

    function scrollTo(value) {
        const v = Math.max(0, Math.min(range, value))
        if (horizontal) flickable.contentX = v
        else flickable.contentY = v
    }

    MouseArea {
        id: track
        anchors.fill: parent
        anchors.margins: -4
        hoverEnabled: true
        onPressed: (mouse) => {
            const at = bar.horizontal ? mouse.x - 4 : mouse.y - 4
            if (at < handle.start || at > handle.start + bar.handleSize) {
                bar.scrollTo(bar.range * (at - bar.handleSize / 2) / Math.max(1, bar.length - bar.handleSize))
            }
        }
    }
    Rectangle {
        id: handle
        objectName: "scroll-handle"
        readonly property real start: bar.range > 0 ? (bar.length - bar.handleSize) * bar.position / bar.range : 0
        x: bar.horizontal ? start : 0
        y: bar.horizontal ? 0 : start
        width: bar.horizontal ? bar.handleSize : bar.width
        height: bar.horizontal ? bar.height : bar.handleSize
        radius: Theme.scrollBarWidth / 2
        color: drag.pressed || track.containsMouse || drag.containsMouse ? Theme.scrollHandleActive
                                                                        : Theme.scrollHandle
        MouseArea {
            id: drag
            anchors.fill: parent
            anchors.margins: -4
            hoverEnabled: true
            property real grab: 0
            property real from: 0
            onPressed: (mouse) => {
                grab = bar.horizontal ? mapToItem(bar, mouse.x, 0).x : mapToItem(bar, 0, mouse.y).y
                from = bar.position
            }
            onPositionChanged: (mouse) => {
                if (!pressed) return
                const now = bar.horizontal ? mapToItem(bar, mouse.x, 0).x : mapToItem(bar, 0, mouse.y).y
                bar.scrollTo(from + (now - grab) * bar.range / Math.max(1, bar.length - bar.handleSize))
            }
        }
    }
}
