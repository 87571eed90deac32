import QtQuick
import QtQuick.Layouts
import Quorvane

// The Home page: the writing languages and the translation target (languages: a LanguageCardsModel).
PageScaffold {
    id: homePage
    property QtObject languages: null

    objectName: "homePage"
    title: "Home"

    Loader {
        Layout.fillWidth: true
        active: homePage.languages !== null
        sourceComponent: LanguagesCardView { languages: homePage.languages }
    }
    Loader {
        Layout.fillWidth: true
        active: homePage.languages !== null
        sourceComponent: TranslationTargetCardView { languages: homePage.languages }
    }
}
