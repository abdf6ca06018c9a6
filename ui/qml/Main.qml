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
    // The window's own colour under the document.
    readonly property color background: Theme.page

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

    Item {
        objectName: "app"
        anchors.fill: parent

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

            Item {
                x: 36
                y: 30
                width: parent.width - 72
                height: parent.height - 60

                PlayView {
                    anchors.fill: parent
                    visible: document.playView
                    launcher: document.launcher
                }
                SettingsView {
                    anchors.fill: parent
                    visible: document.launcher.show_settings
                    launcher: document.launcher
                }
                LogsView {
                    anchors.fill: parent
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
    }
}
