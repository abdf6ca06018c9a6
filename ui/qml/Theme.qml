pragma Singleton
import QtQuick

// The launcher's style in one place: every colour, every text size and the
// dimensions that several parts share. Sizes are device-independent pixels.
QtObject {
    // Brand and states.
    readonly property color accent: "#4be3a7"
    readonly property color accentHover: "#5ff0b6"
    readonly property color accentText: "#06140d"
    readonly property color accentSoft: "#14271f"     // selected row, update box, online badge
    readonly property color activeFill: "#18352b"     // active navigation and choice
    readonly property color activeBorder: "#2a5f47"
    readonly property color error: "#e25563"
    readonly property color pending: "#f0b132"        // host dot while connecting
    readonly property color none: "transparent"
    readonly property color focusRing: "#7cf0c4"      // keyboard focus around a control

    // Texts.
    readonly property color textStrong: "#ffffff"
    readonly property color textBright: "#e6ecf7"
    readonly property color text: "#c7d0e0"
    readonly property color textNav: "#9aa6bd"
    readonly property color textDialog: "#9aa6c0"
    readonly property color textLog: "#9fb0c9"
    readonly property color textUpdate: "#9fe9c8"
    readonly property color textGear: "#8b97af"
    readonly property color textNick: "#7f8aa3"
    readonly property color textLabel: "#7a86a0"
    readonly property color textAddress: "#6b7790"
    readonly property color textMuted: "#5e6b82"
    readonly property color textSeparator: "#566078"
    readonly property color textVersion: "#3b4660"
    readonly property color textMoveNote: "#d8b25a"

    // Surfaces.
    readonly property color page: "#0c0f17"
    readonly property color pageTop: "#141a28"
    readonly property color pageBottom: "#0a0d14"
    readonly property color sidebar: "#10141f"
    readonly property color sidebarLine: "#1c2433"
    readonly property color hoverFill: "#1a2233"      // navigation hover, compact choice, bar track
    readonly property color button: "#1d2536"
    readonly property color buttonHover: "#28324a"
    readonly property color field: "#161c2b"
    readonly property color fieldBorder: "#232c41"
    readonly property color compactBorder: "#2a3348"
    readonly property color row: "#131a28"
    readonly property color rowBorder: "#1d2536"
    readonly property color rowHover: "#80162031"
    readonly property color rowHoverBorder: "#2b3a5e"  // also the checkbox's border
    readonly property color checkboxHoverBorder: "#3a4d76"
    readonly property color badgeOff: "#1a2030"
    readonly property color badgeOffline: "#1d2536"   // enabled server that does not answer
    readonly property color textOffline: "#9aa6bd"
    readonly property color gearHover: "#1f2a40"
    readonly property color playDisabled: "#233042"
    readonly property color logBox: "#0b101b"
    readonly property color overlayTop: "#0f1626"
    readonly property color overlayBottom: "#070a12"
    readonly property color mask: "#ee060912"
    readonly property color card: "#121a2b"
    readonly property color cardBorder: "#232f47"
    readonly property color moveNote: "#221d10"
    readonly property color moveNoteBorder: "#3d331a"
    readonly property color tip: "#1a2233"
    readonly property color tipBorder: "#2b3a5e"
    readonly property color scrollHandle: "#2b3a5e"
    readonly property color scrollHandleActive: "#3a4d76"

    // Font sizes.
    readonly property int fontTiny: 11       // version
    readonly property int fontSmall: 12      // labels, notes, host line, log
    readonly property int fontNote: 13       // sub-titles, row details, overlay detail
    readonly property int fontBody: 14       // placeholders, dialog texts, compact choices
    readonly property int fontButton: 15     // buttons, choices, checkbox labels
    readonly property int fontNav: 16        // navigation, server names
    readonly property int fontInput: 17      // text boxes, the gear
    readonly property int fontLarge: 19      // Android dialog titles, the checkbox tick
    readonly property int fontTitle: 20      // dialog titles, the Play button
    readonly property int fontHeadline: 22   // overlay title
    readonly property int fontPage: 26       // view titles
    readonly property int fontLogo: 30

    // Shared dimensions.
    readonly property int windowWidth: 980
    readonly property int windowHeight: 640
    // The smallest size at which every view still fits; a screen with less
    // room shows the document scaled down instead.
    readonly property int minimumWidth: 800
    readonly property int minimumHeight: 520
    readonly property int sidebarWidth: 230
    readonly property int radius: 10
    readonly property int radiusSmall: 8
    readonly property int buttonHeight: 42
    readonly property int fieldHeight: 44
    readonly property int focusRingWidth: 2
    readonly property int scrollBarWidth: 6
    readonly property int tipDelay: 600      // ms of hovering before a tooltip shows
}
