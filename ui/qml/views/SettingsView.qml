import QtQuick
import Zelvo.Launcher

// The settings view. It spans the whole main column and keeps the column's
// margins inside, so that when the window is too short it scrolls under the
// window's edge, with a scroll bar in the right margin; a control that gets
// the keyboard focus is scrolled into sight.
Flickable {
    id: view
    required property QtObject launcher
    property int topMargin: 30
    // A little tighter than the other views, so that at the default size
    // every setting shows without scrolling.
    property int bottomMargin: 12
    property int sideMargin: 36
    property int sectionGap: 18

    objectName: "view-settings"
    clip: true
    contentHeight: settingsColumn.implicitHeight + topMargin + bottomMargin
    boundsBehavior: Flickable.StopAtBounds

    function reveal(item) {
        if (!item || !visible) return
        let inside = false
        for (let p = item; p; p = p.parent) {
            if (p === settingsColumn) { inside = true; break }
        }
        if (!inside) return
        const top = item.mapToItem(contentItem, 0, 0).y - 8
        const bottom = item.mapToItem(contentItem, 0, item.height).y + 8
        if (top < contentY) contentY = Math.max(0, top)
        else if (bottom > contentY + height) contentY = Math.min(contentHeight - height, bottom - height)
    }
    Connections {
        target: view.Window.window
        function onActiveFocusItemChanged() { view.reveal(view.Window.activeFocusItem) }
    }

    WheelScroller {
        parent: view
        flickable: view
    }
    ScrollBar {
        parent: view
        flickable: view
        x: view.width - view.sideMargin / 2 - width / 2
        y: view.topMargin
        height: view.height - view.topMargin - view.bottomMargin
    }

    Column {
        id: settingsColumn
        x: view.sideMargin
        y: view.topMargin
        width: view.width - 2 * view.sideMargin
        PageTitle { text: "Настройки" }
        Column {
            objectName: "setting-game-dir"
            visible: view.launcher.show_game_dir
            width: parent.width
            bottomPadding: view.sectionGap
            FieldLabel { text: "Папка с игрой" }
            Item {
                width: parent.width
                height: Theme.fieldHeight + 8
                TextField {
                    objectName: "game-dir"
                    width: parent.width - browse.width - 10
                    accessibleName: "Папка с игрой"
                    value: view.launcher.game_dir
                    onEdited: (text) => view.launcher.game_dir = text
                }
                ActionButton {
                    id: browse
                    objectName: "browse-btn"
                    anchors.right: parent.right
                    height: Theme.fieldHeight
                    text: "Обзор"
                    accessibleName: "Обзор: выбрать папку с игрой"
                    onClicked: view.launcher.browse_dir()
                }
            }
            PathNote { text: "Игра будет установлена в: " + view.launcher.game_dir }
        }
        Column {
            objectName: "setting-window-mode"
            visible: !view.launcher.is_android
            width: parent.width
            bottomPadding: view.sectionGap
            FieldLabel { text: "Режим экрана" }
            Row {
                spacing: 10
                bottomPadding: 8
                Repeater {
                    model: [["windowed", "Окно"], ["borderless", "Без рамки"],
                            ["fullscreen", "Полный экран"]]
                    ChoiceButton {
                        required property var modelData
                        objectName: "wm-" + modelData[0]
                        group: "Режим экрана"
                        text: modelData[1]
                        active: view.launcher.window_mode_sel === modelData[0]
                        onClicked: view.launcher.set_window_mode(modelData[0])
                    }
                }
            }
            PathNote {
                text: "В режимах «Окно» и «Без рамки» игру можно свернуть без подвисаний, а Alt+Enter переключает между ними прямо в игре. Размер окна берётся из разрешения, выбранного в настройках самой игры. Применится после следующего запуска игры."
            }
        }
        Column {
            objectName: "setting-font"
            width: parent.width
            bottomPadding: view.sectionGap
            FieldLabel { text: "Шрифт в игре" }
            Flow {
                width: parent.width
                spacing: 8
                bottomPadding: 16
                Repeater {
                    model: [["default", "Встроенный"], ["segoe_ui", "Segoe UI"],
                            ["arial", "Arial"], ["tahoma", "Tahoma"],
                            ["verdana", "Verdana"], ["roboto", "Roboto"]]
                    ChoiceButton {
                        required property var modelData
                        objectName: "font-" + modelData[0]
                        group: "Шрифт в игре"
                        compact: true
                        text: modelData[1]
                        active: view.launcher.font_sel === modelData[0]
                        onClicked: view.launcher.set_font(modelData[0])
                    }
                }
            }
            PathNote {
                text: "Влияет только на интерфейс в игре (чат, диалоги). Лаунчер не меняется. Применится после следующего запуска игры."
            }
        }
        Column {
            objectName: "setting-keyboard"
            visible: view.launcher.is_android
            width: parent.width
            bottomPadding: view.sectionGap
            FieldLabel { text: "Клавиатура в игре" }
            Row {
                spacing: 10
                bottomPadding: 8
                Repeater {
                    model: [["modern", "Современная"], ["classic", "Классическая"],
                            ["system", "Системная"]]
                    ChoiceButton {
                        required property var modelData
                        text: modelData[1]
                        group: "Клавиатура в игре"
                        active: view.launcher.kb_sel === modelData[0]
                        onClicked: view.launcher.set_keyboard(modelData[0])
                    }
                }
            }
            PathNote {
                text: "Для чата и диалогов в игре. «Современная» и «Классическая» — встроенные клавиатуры Zelvo. «Системная» — клавиатура Android (Gboard, SwiftKey и т.д.). Применится после следующего запуска. В игре можно быстро переключить через /kb."
            }
            Item {
                visible: view.launcher.kb_sel === "system"
                width: parent.width
                height: Theme.buttonHeight + 12
                ActionButton {
                    y: 4
                    text: "Выбрать клавиатуру Android"
                    onClicked: view.launcher.pick_android_keyboard()
                }
            }
        }
        Column {
            objectName: "setting-region"
            width: parent.width
            bottomPadding: view.sectionGap
            FieldLabel { text: "Регион загрузки (CDN)" }
            Row {
                spacing: 10
                bottomPadding: 8
                Repeater {
                    model: [["auto", "Авто"], ["ru", "RU"], ["eu", "EU"]]
                    ChoiceButton {
                        required property var modelData
                        objectName: "region-" + modelData[0]
                        group: "Регион загрузки"
                        text: modelData[1]
                        active: view.launcher.region_sel === modelData[0]
                        onClicked: view.launcher.set_region(modelData[0])
                    }
                }
            }
            PathNote {
                text: "Авто — лаунчер сам выберет самый быстрый сервер. Выберите RU или EU, чтобы всегда качать через нужный регион."
            }
        }
        Column {
            objectName: "setting-cache"
            visible: view.launcher.is_android
            width: parent.width
            bottomPadding: view.sectionGap
            FieldLabel { text: "Где хранить кэш игры" }
            CheckBox {
                text: "Кэш в корне телефона"
                checked: view.launcher.cache_in_root
            }
            PathNote { text: view.launcher.cache_note }
            Rectangle {
                visible: view.launcher.cache_move_note !== ""
                width: parent.width
                height: moveNote.implicitHeight + 16
                radius: Theme.radiusSmall
                color: Theme.moveNote
                border.width: 1
                border.color: Theme.moveNoteBorder
                Text {
                    id: moveNote
                    x: 10
                    y: 8
                    width: parent.width - 20
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: view.launcher.cache_move_note
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textMoveNote
                }
            }
        }
        Column {
            objectName: "setting-fullscreen"
            visible: view.launcher.is_android
            width: parent.width
            bottomPadding: view.sectionGap
            CheckBox { text: "Полноэкранный режим" }
            PathNote {
                text: "Лаунчер всегда в полноэкранном режиме. Эта настройка относится только к игре: при включении она займёт всю ширину экрана, включая область под «чёлкой». Применится после следующего запуска."
            }
        }
        Column {
            objectName: "setting-restore"
            width: parent.width
            bottomPadding: 0
            CheckBox {
                objectName: "restore-files"
                text: "Восстанавливать поврежденные файлы"
                checked: view.launcher.restore_files
                onToggled: view.launcher.restore_files = !view.launcher.restore_files
            }
        }
    }
}
