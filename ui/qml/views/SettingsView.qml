import QtQuick
import Zelvo.Launcher

// The settings view; scrolls when the window is too short for it.
Flickable {
    id: view
    required property QtObject launcher

    objectName: "view-settings"
    clip: true
    contentHeight: settingsColumn.implicitHeight
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: settingsColumn
        width: parent.width
        PageTitle { text: "Настройки" }
        Column {
            objectName: "setting-game-dir"
            visible: view.launcher.show_game_dir
            width: parent.width
            bottomPadding: 20
            FieldLabel { text: "Папка с игрой" }
            Item {
                width: parent.width
                height: Theme.fieldHeight + 8
                TextField {
                    objectName: "game-dir"
                    width: parent.width - browse.width - 10
                    value: view.launcher.game_dir
                    onEdited: (text) => view.launcher.game_dir = text
                }
                ActionButton {
                    id: browse
                    objectName: "browse-btn"
                    anchors.right: parent.right
                    height: Theme.fieldHeight
                    text: "Обзор"
                    onClicked: view.launcher.browse_dir()
                }
            }
            PathNote { text: "Игра будет установлена в: " + view.launcher.game_dir }
        }
        Column {
            objectName: "setting-window-mode"
            visible: !view.launcher.is_android
            width: parent.width
            bottomPadding: 20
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
            bottomPadding: 20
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
            bottomPadding: 20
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
            bottomPadding: 20
            FieldLabel { text: "Регион загрузки (CDN)" }
            Row {
                spacing: 10
                bottomPadding: 8
                Repeater {
                    model: [["auto", "Авто"], ["ru", "RU"], ["eu", "EU"]]
                    ChoiceButton {
                        required property var modelData
                        objectName: "region-" + modelData[0]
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
            bottomPadding: 20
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
            bottomPadding: 20
            CheckBox { text: "Полноэкранный режим" }
            PathNote {
                text: "Лаунчер всегда в полноэкранном режиме. Эта настройка относится только к игре: при включении она займёт всю ширину экрана, включая область под «чёлкой». Применится после следующего запуска."
            }
        }
        Column {
            objectName: "setting-restore"
            width: parent.width
            bottomPadding: 20
            CheckBox {
                objectName: "restore-files"
                text: "Восстанавливать поврежденные файлы"
                checked: view.launcher.restore_files
                onToggled: view.launcher.restore_files = !view.launcher.restore_files
            }
        }
    }
}
