import QtQuick
import Zelvo.Launcher

// The launcher document: the sidebar, the play, settings and logs views, the
// progress/error overlay and the dialogs, all bound to the data model
// "launcher". The parts lie in views/, dialogs/ and components/, the style
// in Theme.qml. Sizes are device-independent pixels.
Item {
    id: document
    required property QtObject launcher
    readonly property bool playView: !launcher.show_settings && !launcher.show_logs
    // The window's own colour under the document, and the smallest size at
    // which the document is laid out.
    readonly property color background: Theme.page
    readonly property int minimumWidth: Theme.minimumWidth
    readonly property int minimumHeight: Theme.minimumHeight
    // The style for what the window shows outside the document (dialogs).
    readonly property QtObject theme: Theme

    objectName: "document"
    width: Theme.windowWidth
    height: Theme.windowHeight

    Rectangle {
        objectName: "bg"
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.pageTop }
            GradientStop { position: 1.0; color: Theme.pageBottom }
        }
    }

    // Everything below a dialog or the overlay: disabled while one is open,
    // so that neither the mouse nor Tab reaches it.
    readonly property bool modalOpen: launcher.overlay_visible || launcher.need_install_dir
                                      || launcher.need_install_perm || launcher.need_battery_opt
                                      || launcher.need_battery_opt_warn || launcher.show_server_settings

    Item {
        objectName: "app"
        anchors.fill: parent

        Item {
            anchors.fill: parent
            enabled: !document.modalOpen

            Sidebar {
                id: sidebar
                height: parent.height
                launcher: document.launcher
                playView: document.playView
            }

            Item {
                objectName: "main"
                x: sidebar.width
                width: parent.width - sidebar.width
                height: parent.height

                PlayView {
                    x: 36
                    y: 30
                    width: parent.width - 72
                    height: parent.height - 60
                    visible: document.playView
                    launcher: document.launcher
                    tip: tooltip
                }
                SettingsView {
                    anchors.fill: parent
                    visible: document.launcher.show_settings
                    launcher: document.launcher
                }
                LogsView {
                    x: 36
                    y: 30
                    width: parent.width - 72
                    height: parent.height - 60
                    visible: document.launcher.show_logs
                    launcher: document.launcher
                }
            }
        }

        Overlay {
            visible: document.launcher.overlay_visible
            title: document.launcher.status_message
            detail: document.launcher.status_detail
            isError: document.launcher.is_error
            progressPercent: document.launcher.progress_width
            splash: document.launcher.splash
            canCancel: document.launcher.can_cancel
            onCancelClicked: document.launcher.cancel()
            onCloseClicked: document.launcher.dismiss_error()
        }

        // Later ones lie on top when several are open.
        InstallFolderDialog { launcher: document.launcher }
        InstallPermissionDialog { launcher: document.launcher }
        BatteryDialog { launcher: document.launcher }
        BatteryWarningDialog { launcher: document.launcher }
        ServerSettingsDialog { launcher: document.launcher }

        HoverTip { id: tooltip }
    }
}
