// A small text window of our own for the desktop tests: a rich text field driven over stdin.
// Commands, one a line: "html <html>", "text <text>", "select <start> <length>", "clip <text>"
// (copies the text and a small PNG), "slowcopy <ms>" (each copy key keeps it busy that long
// first), "latecopy <ms>" (each copy key's selection reaches the clipboard that much later, its
// loop running meanwhile), "imagecopy" (each copy key copies a small PNG alone, as for a picture
// selected), "get". Each answers one JSON line on stdout.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QSocketNotifier>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {
QByteArray smallPng()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return png;
}

// Busy before it copies, as an application that loads what it needs on its first copy; or copying
// later, elsewhere, as a browser's page process does.
class Edit : public QTextEdit {
public:
    int copyDelayMs = 0;
    int lateCopyMs = 0;
    bool imageCopy = false;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (imageCopy && e->matches(QKeySequence::Copy)) {
            auto *md = new QMimeData;
            md->setData(QStringLiteral("image/png"), smallPng());
            QGuiApplication::clipboard()->setMimeData(md);
            return;
        }
        if (lateCopyMs > 0 && e->matches(QKeySequence::Copy)) {
            const QString selected = textCursor().selectedText();
            if (!selected.isEmpty()) {
                QTimer::singleShot(lateCopyMs, [selected] {
                    auto *md = new QMimeData;
                    md->setText(selected);
                    QGuiApplication::clipboard()->setMimeData(md);
                });
            }
            return;
        }
        if (copyDelayMs > 0 && e->matches(QKeySequence::Copy))
            QThread::msleep(copyDelayMs);
        QTextEdit::keyPressEvent(e);
    }
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Edit edit;
    edit.setWindowTitle(QStringLiteral("quorvane-capture-target"));
    edit.resize(600, 300);
    edit.show();
    edit.activateWindow();
    edit.setFocus();

    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    const auto reply = [&](QJsonObject o) {
        out.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
        out.flush();
    };

    QSocketNotifier notifier(0, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        const QByteArray raw = in.readLine();
        if (raw.isEmpty()) {
            app.quit();
            return;
        }
        const QString line = QString::fromUtf8(raw).chopped(raw.endsWith('\n') ? 1 : 0);
        const QString cmd = line.section(u' ', 0, 0);
        const QString arg = line.section(u' ', 1);
        QJsonObject o{{QStringLiteral("ok"), true}};
        if (cmd == QLatin1String("html")) {
            edit.setHtml(arg);
        } else if (cmd == QLatin1String("text")) {
            edit.setPlainText(arg);
        } else if (cmd == QLatin1String("select")) {
            QTextCursor c = edit.textCursor();
            c.setPosition(arg.section(u' ', 0, 0).toInt());
            c.setPosition(c.position() + arg.section(u' ', 1, 1).toInt(), QTextCursor::KeepAnchor);
            edit.setTextCursor(c);
        } else if (cmd == QLatin1String("clip")) {
            const QByteArray png = smallPng();
            auto *md = new QMimeData;
            md->setText(arg);
            md->setData(QStringLiteral("image/png"), png);
            QGuiApplication::clipboard()->setMimeData(md);
            o.insert(QStringLiteral("png"), QString::fromLatin1(png.toBase64()));
        } else if (cmd == QLatin1String("slowcopy")) {
            edit.copyDelayMs = arg.toInt();
        } else if (cmd == QLatin1String("latecopy")) {
            edit.lateCopyMs = arg.toInt();
        } else if (cmd == QLatin1String("imagecopy")) {
            edit.imageCopy = true;
        } else if (cmd == QLatin1String("get")) {
            o.insert(QStringLiteral("text"), edit.toPlainText());
            o.insert(QStringLiteral("html"), edit.toHtml());
            o.insert(QStringLiteral("selection"), edit.textCursor().selectedText());
        }
        reply(o);
    });
    return app.exec();
}
