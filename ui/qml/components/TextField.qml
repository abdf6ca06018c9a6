import QtQuick
import Zelvo.Launcher

// "input.text": a one-line text box; "nick" is the compact variant of the
// nickname box. value is shown; edited(text) reports the user's typing and
// accepted() Enter. accessibleName says what the box holds, in Russian.
Rectangle {
    id: field
    property string value
    property string accessibleName
    property bool nick: false
    property int maximumLength: 32767
    property alias input: input
    signal edited(string text)
    signal accepted()

    implicitWidth: nick ? 140 : 200
    implicitHeight: nick ? 36 : Theme.fieldHeight
    radius: Theme.radius
    color: Theme.field
    border.width: input.activeFocus ? 2 : 1
    border.color: input.activeFocus ? Theme.accent : Theme.fieldBorder
    // A box whose view or dialog is hidden gives up the keyboard, so that keys
    // never edit a value the user cannot see.
    onVisibleChanged: if (!visible) input.focus = false

    TextInput {
        id: input
        anchors.fill: parent
        anchors.leftMargin: field.nick ? 12 : 14
        anchors.rightMargin: field.nick ? 12 : 14
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        activeFocusOnTab: true
        text: field.value
        maximumLength: field.maximumLength
        color: Theme.textStrong
        selectionColor: Theme.activeBorder
        font.pixelSize: field.nick ? Theme.fontBody : Theme.fontInput
        selectByMouse: true
        Accessible.role: Accessible.EditableText
        Accessible.name: field.accessibleName
        onTextEdited: field.edited(text)
        onAccepted: field.accepted()
    }
}
