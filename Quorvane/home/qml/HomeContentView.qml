import QtQuick
import QtQuick.Layouts
import Quorvane

// The Home page: the writing languages and the translation target.
PageScaffold {
    property QtObject appViewModel

    objectName: "homePage"
    title: "Home"

    // The two language cards come with the language pages; their places are kept here.
    Repeater {
        model: ["Languages", "Translation Target"]
        Card {
            required property string modelData
            Layout.fillWidth: true
            implicitHeight: 72
            Text {
                anchors { left: parent.left; verticalCenter: parent.verticalCenter; leftMargin: 20 }
                text: modelData
                textFormat: Text.PlainText
                font: Theme.font("Outfit-SemiBold", Theme.fontSize.heading)
                color: Theme.ink
            }
        }
    }
}
