// quorvane-provision-token against the stand-in, with the desktop session's keyring: a new address
// is signed up even when another account's session is stored, and an address that can be neither
// signed in nor signed up fails without naming another account as the one asked for.
#include "StandinServer.h"
#include "account/TokenStore.h"
#include "platform/linux/SecretServiceStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kWaitMs = 60000;

struct Run {
    int exitCode = -1;
    QString output;
};

// The address the stored access token was issued to.
QString storedAccount()
{
    SecretServiceStore store;
    TokenStore tokens(&store);
    const std::optional<QString> token = tokens.accessToken();
    if (!token)
        return QStringLiteral("<none>");
    const QByteArray payload = QByteArray::fromBase64(token->section(u'.', 1, 1).toLatin1(),
                                                      QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QJsonDocument::fromJson(payload).object().value(QStringLiteral("email")).toString();
}
} // namespace

class TstProvisionDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void anotherAccountStored_data();
    void anotherAccountStored();

private:
    Run provision(const QString &email, const QString &passwordFile);

    standin::Server m_server;
    QTemporaryDir m_dir;
    SecretServiceStore m_secrets;
};

void TstProvisionDesktop::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session harness");
    QVERIFY2(m_server.start(), m_server.error().c_str());
}

Run TstProvisionDesktop::provision(const QString &email, const QString &passwordFile)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(PROVISION_BIN), {QStringLiteral("--backend"), QString::fromStdString(m_server.baseUrl()),
                                            QStringLiteral("--email"), email, QStringLiteral("--password-file"),
                                            passwordFile});
    if (!p.waitForFinished(kWaitMs) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

void TstProvisionDesktop::anotherAccountStored_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("taken"); // the address exists already, with a password we do not know
    QTest::newRow("a new address") << "new@example.test" << false;
    QTest::newRow("an address taken by someone else") << "taken@example.test" << true;
}

void TstProvisionDesktop::anotherAccountStored()
{
    QFETCH(QString, asked);
    QFETCH(bool, taken);
    const QString stored = QStringLiteral("stored-") + asked;
    const Run first = provision(stored, m_dir.filePath(stored));
    QVERIFY2(first.exitCode == 0, qPrintable(first.output));
    QCOMPARE(storedAccount(), stored);
    // Stored as the backend's own, so the app sends it to that backend only.
    const SecureStore::ReadResult backend =
        m_secrets.read(QStringLiteral("rez.uroridezev.adu"), QString::fromLatin1(TokenStore::sessionBackendAccount));
    QCOMPARE(QString::fromUtf8(backend.value), TokenStore::backendIdentity(QString::fromStdString(m_server.baseUrl())));
    if (taken)
        QVERIFY(!m_server.mintToken(asked.toStdString(), std::chrono::seconds(60)).empty());

    const Run run = provision(asked, m_dir.filePath(asked));
    if (taken) {
        QVERIFY2(run.exitCode != 0, qPrintable(run.output));
        QVERIFY2(run.output.contains(QStringLiteral("provision: This email is already registered")), qPrintable(run.output));
        QVERIFY2(!run.output.contains(QStringLiteral("signed in as")), qPrintable(run.output));
        QCOMPARE(storedAccount(), stored); // nothing replaced it
    } else {
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QVERIFY2(run.output.contains(QStringLiteral("signed in as ") + asked), qPrintable(run.output));
        QCOMPARE(storedAccount(), asked);
        // And the account now exists: a second run signs it in with the kept password.
        const Run again = provision(asked, m_dir.filePath(asked));
        QVERIFY2(again.exitCode == 0, qPrintable(again.output));
        QCOMPARE(storedAccount(), asked);
    }
}

QTEST_GUILESS_MAIN(TstProvisionDesktop)
#include "tst_provision_desktop.moc"
