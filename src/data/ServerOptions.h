#pragma once
// The --server HOST[:PORT]/DATABASE and --user NAME options of the commands
// that reach the office's database server (cityinfo, cityinfo-initdb): one
// wording, and the same checks, for both.

#include "data/ServerAddress.h"
#include "platform/CommandLine.h"

#include <QCommandLineOption>
#include <optional>

namespace data {

class ServerOptions
{
    Q_DECLARE_TR_FUNCTIONS(ServerOptions)
public:
    // Declares both options on the command line; `purpose` begins the
    // description of --server (what the command does on the server).
    ServerOptions(platform::CommandLine &line, const QString &purpose);

    bool given() const { return m_parser.isSet(m_server); }
    // After the line is read: --user only with --server, and a server of
    // the form HOST[:PORT]/DATABASE; Run, or the line's Error with why.
    platform::CommandLine::Outcome check(platform::CommandLine &line) const;

    QString serverText() const { return m_parser.value(m_server).trimmed(); }
    std::optional<ServerAddress> address() const { return parseServerAddress(serverText()); }
    QString user() const { return m_parser.value(m_user).trimmed(); } // empty: this desktop's login

private:
    const QCommandLineParser &m_parser;
    QCommandLineOption m_server;
    QCommandLineOption m_user;
};

} // namespace data
