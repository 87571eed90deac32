// Renders every shot of the gallery to <out>/<view>-<state>-<size>.png and writes <out>/index.html,
// a contact sheet with the names and what the look check says about each.
#include "Gallery.h"
#include "LookCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTextStream>

// Goes through Gallery::shots() in order, skips names without the optional second argument in
// them, then stages and saves each remaining shot and inspects its window while the scene is still
// held. The sheet grows in a string and is written after the loop, so a shot that fails gets an
// entry of its own and the rest still run. The exit code is 1 when the folder, the sheet or a shot
// fails; look problems are listed in the sheet and leave it at 0.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString out = args.size() > 1 ? args.at(1) : QStringLiteral("gallery");
    const QString only = args.size() > 2 ? args.at(2) : QString(); // a part of the names to render
    if (!QDir().mkpath(out)) {
        fprintf(stderr, "gallery: cannot make %s\n", qPrintable(out));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    QString sheet;
    QTextStream html(&sheet);
    html << "<!doctype html><meta charset=utf-8><title>Quorvane gallery</title>\n"
            "<style>body{font-family:sans-serif;background:#eee}figure{display:inline-block;margin:8px;"
            "vertical-align:top;background:#fff;padding:6px}img{max-width:480px;border:1px solid #999}"
            "figcaption{font-size:13px;max-width:480px}li{color:#a00}</style>\n";
    int failed = 0, shots = 0;
    QString lastView;
    for (const Gallery::Shot &shot : Gallery::shots()) {
        if (!only.isEmpty() && !shot.name().contains(only))
            continue;
        // A heading starts whenever the view differs from the last rendered shot's, so shots of
        // one view must be adjacent in the list or their heading repeats.
        if (shot.view != lastView) {
            html << "<h2>" << shot.view << "</h2>\n";
            lastView = shot.view;
        }
        auto scene = Gallery::stage(shot);
        const QString file = shot.name() + QStringLiteral(".png");
        // The null test comes first, so grab() is not reached without a scene; the .png suffix
        // makes save() choose the format.
        if (!scene || !scene->grab().save(out + QLatin1Char('/') + file)) {
            fprintf(stderr, "gallery: %s did not render\n", qPrintable(shot.name()));
            html << "<figure><figcaption>" << shot.name() << ": did not render</figcaption></figure>\n";
            ++failed;
            continue;
        }
        ++shots;
        html << "<figure><a href=\"" << file << "\"><img src=\"" << file << "\"></a><figcaption>" << shot.name();
        const auto problems = LookCheck::inspect(scene->window());
        if (!problems.isEmpty()) {
            html << "<ul>";
            for (const auto &p : problems)
                html << "<li>" << p.describe().toHtmlEscaped() << "</li>";
            html << "</ul>";
        }
        html << "</figcaption></figure>\n";
    }
    // After the loop no scene handle is left, and the application object still exists.
    Gallery::releaseEngine();
    QFile index(out + QStringLiteral("/index.html"));
    if (!index.open(QIODevice::WriteOnly) || index.write(sheet.toUtf8()) < 0) {
        fprintf(stderr, "gallery: cannot write %s\n", qPrintable(index.fileName()));
        return 1;
    }
    printf("gallery: %d pictures in %s (%.1f s)\n", shots, qPrintable(QDir(out).absolutePath()),
           timer.elapsed() / 1000.0);
    return failed ? 1 : 0;
}
