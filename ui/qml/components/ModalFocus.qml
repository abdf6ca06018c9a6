import QtQuick
import Zelvo.Launcher

// Keyboard focus for a part that shows over everything (a dialog, the
// overlay): when it shows, the focus moves into it (to initial, or the part
// itself), and when it hides, the focus goes back where it was.
QtObject {
    id: keeper
    required property Item modal
    property Item initial: null
    property Item saved: null

    property Connections watch: Connections {
        target: keeper.modal
        function onVisibleChanged() {
            if (keeper.modal.visible) keeper.enter()
            else keeper.leave()
        }
    }
    Component.onCompleted: if (modal.visible) enter()

    function enter() {
        saved = modal.Window.activeFocusItem
        Qt.callLater(() => {
            if (!modal.visible) return
            const target = initial && initial.visible ? initial : modal
            target.forceActiveFocus(Qt.PopupFocusReason)
        })
    }
    function leave() {
        const back = saved
        saved = null
        // Called later: what lies below is enabled again only after this.
        Qt.callLater(() => {
            if (back && back.visible && back.enabled) back.forceActiveFocus(Qt.PopupFocusReason)
        })
    }
}
