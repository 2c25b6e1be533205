/*
 * Registers the two server options on a command line and, once that line has been read, checks
 * that they fit together.
 */
#include "ServerOptions.h"

namespace data {

// Must run before the line is read, and the line must outlive this object, which keeps a reference
// to its parser.
ServerOptions::ServerOptions(platform::CommandLine &line, const QString &purpose)
    : m_parser(line.parser()),
      m_server(QStringLiteral("server"),
               purpose + QLatin1Char(' ') +
                   tr("HOST is a host name, or the folder of the server's socket when it starts with /; PORT "
                      "defaults to 5432."),
               tr("HOST[:PORT]/DATABASE")),
      m_user(QStringLiteral("user"),
             tr("The login on the server (default: this desktop's login name); its password comes from "
                "~/.pgpass or PGPASSFILE."),
             tr("NAME"))
{
    line.parser().addOption(m_server);
    line.parser().addOption(m_user);
}

platform::CommandLine::Outcome ServerOptions::check(platform::CommandLine &line) const
{
    if (m_parser.isSet(m_user) && !given())
        return line.fail(tr("--user goes with --server"));
    // An empty --server value counts as given but yields no address, so it fails here.
    if (given() && !address())
        return line.fail(tr("--server %1: not of the form HOST[:PORT]/DATABASE").arg(serverText()));
    return line.outcome();
}

} // namespace data
