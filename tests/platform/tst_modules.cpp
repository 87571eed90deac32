// The modules the app loads on first use, as the app loads them: through LazyModule and their entry
// points, from the build's module directory (QUORVANE_MODULE_DIR).
#include "LogCapture.h"
#include "platform/linux/AacWriter.h"
#include "platform/linux/FliteSpeechRenderer.h"
#include "platform/linux/LazyModule.h"
#include "platform/linux/flite/FliteVoice.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

// Qt Test runs these slots in declared order. Each builds its own LazyModule or renderer, but a
// library once loaded stays with the process, so an earlier slot can change what a later one
// finds.
class TstModules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aac_writesAnM4aThroughTheModule()
    {
        LazyModule module(QLatin1String(aacModuleName), QStringLiteral(QUORVANE_MODULE_DIR));
        // This holds because no slot has loaded the AAC library yet; moved below unavailable(),
        // whose second row opens the same library, it could fail.
        QVERIFY(!module.isLoaded());
        // A failed load or lookup comes back as null, with the reason in error(). The cast is
        // unchecked, so AacWriterCreate has to match the exported function's real signature.
        const auto create = reinterpret_cast<AacWriterCreate>(module.resolve(aacWriterCreateSymbol));
        QVERIFY2(create, qPrintable(module.error()));
        QVERIFY(module.isLoaded());
        // Loaded once for the process, whoever asks next.
        QVERIFY(LazyModule(QLatin1String(aacModuleName), QStringLiteral(QUORVANE_MODULE_DIR)).isLoaded());

        const std::unique_ptr<AacWriter> writer(create(16000));
        QVERIFY2(writer->isReady(), qPrintable(writer->error()));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tone.m4a"));
        QVERIFY2(writer->open(path), qPrintable(writer->error()));
        // 16000 samples of two bytes make 32000 bytes, which at the 16000 passed to create is one
        // second of a 440 Hz tone.
        QByteArray tone(16000 * 2, Qt::Uninitialized);
        auto *samples = reinterpret_cast<qint16 *>(tone.data());
        for (int i = 0; i < 16000; ++i)
            samples[i] = qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
        QVERIFY(writer->write(tone));
        QVERIFY2(writer->finish(), qPrintable(writer->error()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray m4a = file.readAll();
        // An MP4 file opens with a box: four bytes of length, then a four-letter type, hence
        // offset 4. The second check looks for the AAC sample entry's name anywhere in the file.
        QCOMPARE(m4a.mid(4, 4), QByteArray("ftyp"));
        QVERIFY(m4a.contains("mp4a"));
    }

    void flite_speaksThroughTheModule()
    {
        LazyModule module(QLatin1String(FliteVoice::moduleName), QStringLiteral(QUORVANE_MODULE_DIR));
        const auto render = reinterpret_cast<FliteVoice::RenderEntry>(module.resolve(FliteVoice::renderSymbol));
        QVERIFY2(render, qPrintable(module.error()));
        FliteVoice::Wave wave;
        render(QStringLiteral("hello there"), 1.0, "slt", &wave);
        // With a rate of 0 the length check below would pass on a single sample, so the rate is
        // checked first.
        QVERIFY(wave.sampleRate > 0);
        QVERIFY(wave.samples.size() > wave.sampleRate / 2); // more than a quarter of a second
    }

    // The on-device voice loads the module on its worker, and says so when it cannot.
    void fliteRenderer_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<bool>("speaks");
        QTest::newRow("built module") << QStringLiteral(QUORVANE_MODULE_DIR) << true;
        // The row before this one has already loaded the library into the process, and this row
        // must still fail: the directory decides, not an earlier load.
        QTest::newRow("no module") << QStringLiteral("/nonexistent/quorvane") << false;
    }
    void fliteRenderer()
    {
        QFETCH(QString, directory);
        QFETCH(bool, speaks);
        LogCapture log;
        FliteSpeechRenderer renderer(directory);
        for (int sentence = 0; sentence < 2; ++sentence) {
            const SpeechRenderer::Pcm pcm = QCoro::waitFor(renderer.render(QStringLiteral("good morning"), 1.0));
            // One comparison serves both rows: a failed render leaves no samples, and 0 is never
            // more than half a rate of 0 or above.
            QCOMPARE(pcm.samples.size() > pcm.sampleRate / 2, speaks);
        }
        const QStringList failures = log.messages(QStringLiteral("tts")).filter(QStringLiteral("On-device voice unavailable"));
        // Two sentences must give two reports, so a failure is logged at each render and not just
        // at the first.
        QCOMPARE(failures.size(), speaks ? 0 : 2);
        if (!speaks)
            QVERIFY2(failures[0].contains(QStringLiteral("/nonexistent/quorvane/flite.so")), qPrintable(failures[0]));
    }

    void unavailable_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<QString>("error");
        QTest::newRow("no such directory") << QStringLiteral("/nonexistent/quorvane") << QByteArray(aacWriterCreateSymbol)
                                           << QStringLiteral("/nonexistent/quorvane/aac.so");
        // Here the library itself loads and the symbol lookup fails, so the error has to name the
        // symbol and not the file.
        QTest::newRow("entry point of another version")
            << QStringLiteral(QUORVANE_MODULE_DIR) << QByteArray("quorvane_aac_writer_create_v0")
            << QStringLiteral("has no quorvane_aac_writer_create_v0");
    }
    void unavailable()
    {
        QFETCH(QString, directory);
        QFETCH(QByteArray, symbol);
        QFETCH(QString, error);
        LazyModule module(QLatin1String(aacModuleName), directory);
        // A failed resolve must return null, since callers cast the result and call it.
        QVERIFY(!module.resolve(symbol.constData()));
        QVERIFY2(module.error().contains(error), qPrintable(module.error()));
    }

    void buildTreeHasTheInstalledLayout()
    {
        // Where the built app looks (as the installed one does: lib/<multiarch>/quorvane beside bin/) is
        // where they are built.
        QCOMPARE(QDir::cleanPath(QStringLiteral(QUORVANE_APP_DIR "/" QUORVANE_MODULE_DIR_FROM_BIN)),
                 QDir::cleanPath(QStringLiteral(QUORVANE_MODULE_DIR)));
    }
};

QTEST_GUILESS_MAIN(TstModules)
#include "tst_modules.moc"
