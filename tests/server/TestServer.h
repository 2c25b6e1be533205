#pragma once
// The tests' own database server, started by start.sh before the tests
// that need it: its place and login, a fresh database per test, and
// statements run on a connection of the test's own.

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

class TestServer
{
public:
    TestServer(); // reads the folder named by CITYINFO_TEST_SERVER
    bool isValid() const { return !m_host.isEmpty(); }

    QString host() const { return m_host; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // The server's own programs (psql ...).
    QString bin() const { return m_bin; }
    // HOST/DATABASE, as the settings and cityinfo-initdb take it.
    QString serverText(const QString &database) const { return m_host + QLatin1Char('/') + database; }

    // A name no database of the server has yet.
    QString freshName(const QString &what);
    // A new database with the eleven tables; its name.
    QString newCityDatabase();
    // A new database without any table; its name.
    QString newEmptyDatabase();

    QList<QVariantList> query(const QString &database, const QString &sql, const QVariantList &params = {}) const;
    bool exec(const QString &database, const QString &sql, const QVariantList &params = {}) const;

private:
    QString m_host;
    QString m_user;
    QString m_password;
    QString m_bin;
    int m_made = 0;
};

// PGPASSFILE for one test: a password file with `password` for every
// database of the server, its mode 0600 as the client library demands;
// with no password, a password file that does not exist (so that the
// user's own ~/.pgpass plays no part). The old value comes back after.
class PasswordFile
{
public:
    explicit PasswordFile(const QString &password);
    ~PasswordFile();
    PasswordFile(const PasswordFile &) = delete;
    PasswordFile &operator=(const PasswordFile &) = delete;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_wasSet;
};
