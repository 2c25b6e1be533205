#pragma once
// Where the office's database server is: the text HOST[:PORT]/DATABASE of
// the settings and of cityinfo-initdb --server. HOST is a host name, or,
// when it starts with "/", the folder that holds the server's Unix socket.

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
};

// Reads HOST[:PORT]/DATABASE: the database after the last "/", an optional
// port of digits after the last ":" of the rest. Nothing when a part is
// missing or the port is no port number.
std::optional<ServerAddress> parseServerAddress(const QString &text);

} // namespace data
