import QtQuick
import Zelvo.Launcher

// ".server": one row of the server list. A disabled row (server_enabled
// false) is dimmed and ignores hover; its gear still works. Parts never
// overlap: the badge and the gear keep their room, the mode and then the
// nickname note give way, and the name elides last; the hover tooltip then
// shows everything. Every text may come from the CDN and is plain text.
Rectangle {
    id: row
    required property int index
    required property string name
    required property string sub
    required property string players
    required property string nick
    required property bool server_enabled
    required property bool server_online
    property bool selected: false
    property HoverTip tip: null
    readonly property string fullText: name + (sub !== "" ? " / " + sub : "")
                                       + (nick !== "" ? " (" + nick + ")" : "")
    readonly property bool shortened: sname.truncated || saddr.truncated || snick.truncated
                                      || (sub !== "" && !saddr.visible)
                                      || (nick !== "" && !snick.visible)
    signal clicked()
    signal gearClicked()
    // The row or its gear got the keyboard focus: the list shows it whole.
    signal focused()

    objectName: "server-" + index
    height: 48
    radius: Theme.radius
    opacity: server_enabled ? 1.0 : 0.45
    border.width: 1
    border.color: selected ? Theme.accent
                           : (server_enabled && area.containsMouse ? Theme.rowHoverBorder : Theme.rowBorder)
    color: selected ? Theme.accentSoft : (server_enabled && area.containsMouse ? Theme.rowHover : Theme.row)
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: "Сервер " + name
    Accessible.description: [sub, players, nick !== "" ? "ник " + nick : ""].filter(s => s !== "").join(", ")
    Accessible.selected: selected
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()
    onActiveFocusChanged: if (activeFocus) focused()

    // Room for the texts left of the badge and the gear, shared out by priority.
    readonly property real textRoom: badgeBox.x - 12 - 12
    readonly property real nameWidth: Math.min(Math.ceil(nameMetrics.advanceWidth), textRoom)
    readonly property real nickWidth: nick === "" ? 0 : Math.min(Math.ceil(nickMetrics.advanceWidth) + 10,
                                                                 textRoom - nameWidth)
    readonly property real subWidth: sub === "" ? 0
                                                : Math.min(ssep.implicitWidth + Math.ceil(subMetrics.advanceWidth),
                                                           textRoom - nameWidth - nickWidth)
    // Full widths, measured apart from the texts whose widths they decide.
    TextMetrics {
        id: nameMetrics
        font: sname.font
        text: row.name
    }
    TextMetrics {
        id: subMetrics
        font: saddr.font
        text: row.sub
    }
    TextMetrics {
        id: nickMetrics
        font: snick.font
        text: "(" + row.nick + ")"
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: row.server_enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.clicked()
        onContainsMouseChanged: {
            if (!row.tip) return
            if (containsMouse && row.shortened) row.tip.show(row.fullText, row)
            else row.tip.hide(row)
        }
    }
    Text {
        id: sname
        objectName: "sname"
        x: 12
        width: row.nameWidth
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        text: row.name
        font.pixelSize: Theme.fontNav
        color: Theme.textStrong
    }
    Text {
        id: ssep
        objectName: "ssep"
        // A mode with less room than one letter is left out with its separator.
        visible: row.sub !== "" && row.subWidth >= implicitWidth + 24
        x: sname.x + sname.width
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 8
        rightPadding: 8
        textFormat: Text.PlainText
        text: "/"
        font.pixelSize: Theme.fontNote
        color: Theme.textSeparator
    }
    Text {
        id: saddr
        objectName: "saddr"
        visible: ssep.visible
        x: ssep.x + ssep.implicitWidth
        width: row.subWidth - ssep.implicitWidth
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        text: row.sub
        font.pixelSize: Theme.fontNote
        color: Theme.textAddress
    }
    Text {
        id: snick
        objectName: "snick"
        visible: row.nick !== "" && row.nickWidth >= 40
        x: badgeBox.x - 12 - width
        width: row.nickWidth
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        rightPadding: 10
        text: "(" + row.nick + ")"
        font.pixelSize: Theme.fontNote
        color: Theme.textNick
    }
    // The badge, or an empty place of no width, left of the gear.
    Item {
        id: badgeBox
        x: gear.x - 10 - width
        width: row.players !== "" ? badge.width : 0
        height: parent.height
        Rectangle {
            id: badge
            objectName: "players"
            visible: row.players !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: badgeText.implicitWidth + 18
            height: badgeText.implicitHeight + 8
            radius: Theme.radiusSmall
            color: !row.server_enabled ? Theme.badgeOff
                                       : (row.server_online ? Theme.accentSoft : Theme.badgeOffline)
            Text {
                id: badgeText
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: row.players
                font.pixelSize: Theme.fontNote
                color: !row.server_enabled ? Theme.textMuted
                                           : (row.server_online ? Theme.accent : Theme.textOffline)
            }
        }
    }
    Rectangle {
        id: gear
        objectName: "gear-" + row.index
        x: row.width - 12 - width
        width: 30
        height: 30
        radius: Theme.radiusSmall
        anchors.verticalCenter: parent.verticalCenter
        color: gearArea.containsMouse ? Theme.gearHover : Theme.none
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: "Настройки сервера " + row.name
        Accessible.onPressAction: press()
        Keys.onReturnPressed: press()
        Keys.onEnterPressed: press()
        Keys.onSpacePressed: press()
        onActiveFocusChanged: if (activeFocus) row.focused()

        // The click reaches the row too: the gear's handler first.
        function press() {
            row.gearClicked()
            row.clicked()
        }

        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: "⚙"
            font.pixelSize: Theme.fontInput
            color: gearArea.containsMouse ? Theme.textBright : Theme.textGear
        }
        MouseArea {
            id: gearArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: gear.press()
        }
        FocusRing {}
    }
    FocusRing {}
}
