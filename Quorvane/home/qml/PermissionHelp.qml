import QtQuick
import QtQuick.Layouts
import Quorvane

// Under a permission's row, once its button found nothing that could grant it: what to do
// instead, in line with the row's title, selectable to copy the commands it names. Hidden while empty.
TextEdit {
    readOnly: true
    selectByMouse: true
    Layout.fillWidth: true
    Layout.leftMargin: 52
    Layout.rightMargin: 16
    Layout.bottomMargin: 12
    visible: text.length > 0
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
    color: Theme.ink
}
