// A text field whose whole text stays selected, so every copy-and-paste round starts the same way.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QPlainTextEdit edit;
    // Not the application's name: Qt gives that to its hidden client-leader window, which a search by
    // title then finds first, and activating that window does nothing.
    edit.setWindowTitle(QStringLiteral("Quorvane benchmark editor"));
    edit.setPlainText(QStringLiteral("this sentense has a speling mistake"));
    edit.resize(480, 120);
    // Reselect after every paste; a zero timer lets the paste finish first.
    QObject::connect(&edit, &QPlainTextEdit::textChanged, &edit, [&edit] {
        QTimer::singleShot(0, &edit, [&edit] { edit.selectAll(); });
    });
    edit.selectAll();
    edit.show();
    edit.activateWindow();
    return app.exec();
}
