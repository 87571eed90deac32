import QtQuick

// A language's capsule in a single choice: the same look, never a check mark.
LanguageChip {
    showsCheckmark: false
}
