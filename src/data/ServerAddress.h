#pragma once
// Where the office's database server is: the text HOST[:PORT]/DATABASE of
// the settings and of cityinfo-initdb --server. HOST is a host name, or,
// when it starts with "/", the folder that holds the server's Unix socket.

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <optional>

namespace data {

struct ServerAddress
{
    QString host;
    int port = -1; // -1: the server's default
    QString database;

    // The text it was read from, as the user writes it.
    QString text() const;
    // Sets host, port and database of a connection that is not yet open.
    void applyTo(QSqlDatabase &db) const;
};

// Reads HOST[:PORT]/DATABASE: the database after the last "/", an optional
// port of digits after the last ":" of the rest. Nothing when a part is
// missing or the port is no port number.
std::optional<ServerAddress> parseServerAddress(const QString &text);

// Opens a connection to the server under the connection name, as `user`
// (empty: the login name of this desktop) with `password` (empty: the one
// of PostgreSQL's password file, ~/.pgpass or PGPASSFILE, when it holds
// one). On failure the connection name is free again and `error` says why.
bool openServerConnection(const ServerAddress &address, const QString &user, const QString &password,
                          const QString &connectionName, QSqlDatabase *db, QSqlError *error);

} // namespace data
