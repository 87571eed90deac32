// The modules the app loads on first use, as the app loads them: through LazyModule and their entry
// points, from the build's module directory (QUORVANE_MODULE_DIR).
#include "platform/linux/AacWriter.h"
#include "platform/linux/LazyModule.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

class TstModules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aac_writesAnM4aThroughTheModule()
    {
        LazyModule module(QLatin1String(aacModuleName), QStringLiteral(QUORVANE_MODULE_DIR));
        QVERIFY(!module.isLoaded());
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
        QByteArray tone(16000 * 2, Qt::Uninitialized);
        auto *samples = reinterpret_cast<qint16 *>(tone.data());
        for (int i = 0; i < 16000; ++i)
            samples[i] = qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
        QVERIFY(writer->write(tone));
        QVERIFY2(writer->finish(), qPrintable(writer->error()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray m4a = file.readAll();
        QCOMPARE(m4a.mid(4, 4), QByteArray("ftyp"));
        QVERIFY(m4a.contains("mp4a"));
    }

    void unavailable_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<QString>("error");
        QTest::newRow("no such directory") << QStringLiteral("/nonexistent/quorvane") << QByteArray(aacWriterCreateSymbol)
                                           << QStringLiteral("/nonexistent/quorvane/aac.so");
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
