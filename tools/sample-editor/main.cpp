// A small editor window holding sample text, for trying Quorvane out and for end-to-end tests.
// Every change of its text is printed to stdout as one JSON line: {"text": "..."}.
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>

// Builds the window from the command line, prints the text once at start and again after each
// change, until the event loop ends.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvane-sample-editor"));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption text(QStringLiteral("text"), QStringLiteral("The sample text."), QStringLiteral("text"),
                            QStringLiteral("this is  a sample text i wrote quickly"));
    QCommandLineOption clipboard(QStringLiteral("clipboard"), QStringLiteral("Put this on the clipboard at start."),
                                 QStringLiteral("text"));
    parser.addOption(text);
    parser.addOption(clipboard);
    parser.process(app);

    auto report = [](const QString &t) {
        // Compact JSON escapes line breaks inside the text, so one report stays on one line.
        const QByteArray line = QJsonDocument(QJsonObject{{QStringLiteral("text"), t}}).toJson(QJsonDocument::Compact);
        std::fprintf(stdout, "%s\n", line.constData());
        // Stdout is normally block-buffered when piped, so without the flush a reading process
        // would wait for its line.
        std::fflush(stdout);
    };

    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("Quorvane sample editor"));
    editor.setPlainText(parser.value(text));
    editor.selectAll();
    editor.resize(520, 200);
    // Connected after setPlainText, so the initial text does not arrive through the signal; the
    // explicit report before exec prints it once.
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&] { report(editor.toPlainText()); });
    if (parser.isSet(clipboard))
        QApplication::clipboard()->setText(parser.value(clipboard));
    editor.show();
    editor.activateWindow();
    report(editor.toPlainText());
    return app.exec();
}
