// A text field whose whole text stays selected, so every copy-and-paste round starts the same way;
// with --nothing-selected, nothing is ever selected (the cursor at the end), so every round copies
// nothing first and then selects all; with --one-line, the first of two lines is selected with its
// line end, and put on PRIMARY too (as KWrite does), the text set anew for every round.
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool nothingSelected = app.arguments().contains(QStringLiteral("--nothing-selected"));
    const bool oneLine = app.arguments().contains(QStringLiteral("--one-line"));
    const QString text = oneLine ? QStringLiteral("this sentense has a speling mistake\nsecond line\n")
                                 : QStringLiteral("this sentense has a speling mistake");
    QPlainTextEdit edit;
    // Not the application's name: Qt gives that to its hidden client-leader window, which a search by
    // title then finds first, and activating that window does nothing.
    edit.setWindowTitle(QStringLiteral("Quorvane benchmark editor"));
    edit.setPlainText(text);
    edit.resize(480, 120);
    const auto reset = [&edit, nothingSelected, oneLine, text] {
        if (nothingSelected) {
            edit.moveCursor(QTextCursor::End);
        } else if (oneLine) {
            if (edit.toPlainText() != text) {
                const QSignalBlocker quiet(&edit);
                edit.setPlainText(text);
            }
            QTextCursor line(edit.document());
            line.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
            edit.setTextCursor(line);
            QGuiApplication::clipboard()->setText(line.selectedText().replace(QChar::ParagraphSeparator, u'\n'),
                                                  QClipboard::Selection);
        } else {
            edit.selectAll();
        }
    };
    // Again after every paste; a zero timer lets the paste finish first.
    QObject::connect(&edit, &QPlainTextEdit::textChanged, &edit, [&edit, reset] { QTimer::singleShot(0, &edit, reset); });
    reset();
    edit.show();
    edit.activateWindow();
    return app.exec();
}
