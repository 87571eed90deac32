// A text field whose whole text stays selected, so every copy-and-paste round starts the same way;
// with --nothing-selected, nothing is ever selected (the cursor at the end), so every round copies
// nothing first and then selects all.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool nothingSelected = app.arguments().contains(QStringLiteral("--nothing-selected"));
    QPlainTextEdit edit;
    // Not the application's name: Qt gives that to its hidden client-leader window, which a search by
    // title then finds first, and activating that window does nothing.
    edit.setWindowTitle(QStringLiteral("Quorvane benchmark editor"));
    edit.setPlainText(QStringLiteral("this sentense has a speling mistake"));
    edit.resize(480, 120);
    const auto reset = [&edit, nothingSelected] {
        if (nothingSelected)
            edit.moveCursor(QTextCursor::End);
        else
            edit.selectAll();
    };
    // Again after every paste; a zero timer lets the paste finish first.
    QObject::connect(&edit, &QPlainTextEdit::textChanged, &edit, [&edit, reset] { QTimer::singleShot(0, &edit, reset); });
    reset();
    edit.show();
    edit.activateWindow();
    return app.exec();
}
