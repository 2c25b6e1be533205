// TLS as the settings ask for it (SqlSslMode, SqlSslRootCert), against two
// servers of the test's own over TCP: one with a certificate for the name
// "localhost" that the test makes with openssl, signed by a certificate
// authority it makes too, and one without TLS. The certificate is checked
// as asked; each refusal names its cause in Chinese, with the client
// library's own text after it, and the program ends with the settings as
// they were.

#include "TestServer.h"
#include "TestSupport.h"

#include "app/ServerLogin.h"
#include "app/clsCurrentDb.h"
#include "app/modIni.h"
#include "db/Database.h"
#include "db/Session.h"
#include "platform/ScriptedPrompter.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

using platform::ScriptedPrompter;

namespace {

// openssl, as an office makes its own certificate authority: the
// authority's certificate, and the server's signed by it for `name`.
bool makeCertificates(const QString &folder, const QString &authority, const QString &name)
{
    const QString script = QStringLiteral(
        "set -e; cd \"$1\"; "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout \"$2.key\" -out \"$2.crt\" -days 2 -subj \"/CN=$2\"; "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj \"/CN=$3\"; "
        "printf 'subjectAltName=DNS:%s\\n' \"$3\" > san.ext; "
        "openssl x509 -req -in server.csr -CA \"$2.crt\" -CAkey \"$2.key\" -CAcreateserial -out server.crt -days 2 "
        "-extfile san.ext");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("bash"), folder, authority, name});
    const bool ok = p.waitForFinished(60000) && p.exitCode() == 0;
    if (!ok)
        qWarning() << p.readAll();
    return ok;
}

QString shownMessage(const ScriptedPrompter &prompts)
{
    for (const ScriptedPrompter::Shown &s : prompts.shown())
        if (s.kind == ScriptedPrompter::Kind::Message)
            return s.text;
    return {};
}

} // namespace

class tst_Tls : public QObject
{
    Q_OBJECT

    QTemporaryDir m_certificates;
    std::unique_ptr<OwnServer> m_withTls;
    std::unique_ptr<OwnServer> m_withoutTls;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(makeCertificates(m_certificates.path(), QStringLiteral("office-ca"), QStringLiteral("localhost")));
        // Another authority, which signed nothing of the server's.
        QTemporaryDir other;
        QVERIFY(makeCertificates(other.path(), QStringLiteral("other-ca"), QStringLiteral("localhost")));
        QVERIFY(QFile::copy(other.filePath(QStringLiteral("other-ca.crt")), m_certificates.filePath(QStringLiteral("other-ca.crt"))));
        m_withTls = std::make_unique<OwnServer>(QStringList{QStringLiteral("--tcp"), QStringLiteral("--ssl"),
                                                            m_certificates.filePath(QStringLiteral("server.crt")),
                                                            m_certificates.filePath(QStringLiteral("server.key"))});
        m_withoutTls = std::make_unique<OwnServer>(QStringList{QStringLiteral("--tcp")});
        QVERIFY(m_withTls->isValid() && m_withoutTls->isValid());
    }
    void cleanupTestCase()
    {
        m_withTls.reset();
        m_withoutTls.reset();
    }
    void cleanup()
    {
        releaseCurrentDb();
        app::forgetServerPasswords();
    }

    void tls_data()
    {
        QTest::addColumn<QString>("server");    // tls, plain
        QTest::addColumn<QString>("host");      // as SqlServer names it
        QTest::addColumn<QString>("mode");      // SqlSslMode
        QTest::addColumn<QString>("authority"); // SqlSslRootCert: office, other, missing, or none
        QTest::addColumn<QString>("message");   // the first line of the message holds it; empty: connected
        QTest::addColumn<bool>("encrypted");    // when connected

        QTest::newRow("verify-full with the office's authority") << "tls" << "localhost" << "verify-full" << "office" << "" << true;
        QTest::newRow("verify-ca with the office's authority") << "tls" << "127.0.0.1" << "verify-ca" << "office" << "" << true;
        QTest::newRow("prefer, the default, takes TLS") << "tls" << "localhost" << "" << "none" << "" << true;
        QTest::newRow("disable") << "tls" << "localhost" << "disable" << "none" << "" << false;
        QTest::newRow("another host name than the certificate's")
            << "tls" << "127.0.0.1" << "verify-full" << "office" << "服务器名称与证书不符" << false;
        QTest::newRow("another authority") << "tls" << "localhost" << "verify-full" << "other" << "证书无法验证" << false;
        QTest::newRow("the authority's file missing")
            << "tls" << "localhost" << "verify-full" << "missing" << "证书无法验证: 找不到证书机构的文件" << false;
        QTest::newRow("no authority given") << "tls" << "localhost" << "verify-ca" << "none" << "证书无法验证: 找不到证书机构的文件" << false;
        QTest::newRow("a server without TLS, TLS required")
            << "plain" << "localhost" << "require" << "none" << "不提供加密连接" << false;
        QTest::newRow("a server without TLS, verify-full")
            << "plain" << "localhost" << "verify-full" << "office" << "不提供加密连接" << false;
        QTest::newRow("a server without TLS, prefer") << "plain" << "localhost" << "prefer" << "none" << "" << false;
        QTest::newRow("a mode that is none") << "tls" << "localhost" << "verify" << "none" << "SqlSslMode" << false;
    }
    void tls()
    {
        QFETCH(QString, server);
        QFETCH(QString, host);
        QFETCH(QString, mode);
        QFETCH(QString, authority);
        QFETCH(QString, message);
        QFETCH(bool, encrypted);
        OwnServer &s = server == QLatin1String("tls") ? *m_withTls : *m_withoutTls;
        const QString database = s.newCityDatabase();

        testsupport::ProgramFolder folder;
        const PasswordFile login(s.password());
        // The client library's own default authority file lies in the home folder.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(folder.path()));
        const auto homeBack = qScopeGuard([&] { qputenv("HOME", home); });
        ScriptedPrompter prompts;
        modIni::WriteIniValue(QStringLiteral("SqlServer"), s.tcpText(database, host));
        modIni::WriteIniValue(QStringLiteral("SqlUser"), s.user());
        modIni::WriteIniValue(QStringLiteral("SqlSslMode"), mode);
        const QString file = authority == QLatin1String("office") ? m_certificates.filePath(QStringLiteral("office-ca.crt"))
                             : authority == QLatin1String("other") ? m_certificates.filePath(QStringLiteral("other-ca.crt"))
                             : authority == QLatin1String("missing") ? folder.file(QStringLiteral("no-ca.crt"))
                                                                     : QString();
        // A copy under a short name: settings values are read up to 78 bytes.
        const QString shortName = folder.file(QStringLiteral("ca.crt"));
        QVERIFY(file.isEmpty() || authority == QLatin1String("missing") || QFile::copy(file, shortName));
        modIni::WriteIniValue(QStringLiteral("SqlSslRootCert"), authority == QLatin1String("missing") ? file
                                                                : file.isEmpty()                    ? QString()
                                                                                                    : shortName);

        clsCurrentDb *db = CurrentDb();
        const QString shown = shownMessage(prompts);
        if (!message.isEmpty()) {
            qInfo("%s", qPrintable(shown));
            QVERIFY(!db);
            QCOMPARE(folder.endStatus(), 1);
            QVERIFY2(shown.section(QLatin1Char('\n'), 0, 0).contains(message), qPrintable(shown));
            QVERIFY2(!shown.section(QLatin1Char('\n'), 1).trimmed().isEmpty(), qPrintable(shown));
            QCOMPARE(modIni::ReadIniValue(QStringLiteral("SqlSslMode")), mode);
            return;
        }
        QVERIFY2(db, qPrintable(shown));
        bool ssl = false;
        QVERIFY(testsupport::onDatabase([&ssl] {
            QSqlQuery q(db::Session::current()->connection());
            ssl = q.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")) && q.next() &&
                  q.value(0).toBool();
            return true;
        }));
        QCOMPARE(ssl, encrypted);
    }
};

CITYINFO_TEST_MAIN(tst_Tls)
#include "tst_tls.moc"
