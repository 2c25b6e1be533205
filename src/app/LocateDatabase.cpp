#include "LocateDatabase.h"

#include "app/FirstStart.h"
#include "app/StartOptions.h"
#include "app/modIni.h"
#include "platform/ProgramEnd.h"
#include "platform/Prompt.h"

#include <QFileInfo>

namespace app {

QString exampleDatabasePath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\fileserver\\ShareFile\\Data.mdb");
#else
    // A share of a file server, where this desktop mounts it.
    return QStringLiteral("/mnt/fileserver/ShareFile/Data.mdb");
#endif
}

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString trimBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

} // namespace app

QString LocateDatabase()
{
    // A file named on the command line is this start's database, whatever
    // lies beside the program or the settings name.
    if (const QString &named = app::startOptions().databaseFile; !named.isEmpty())
        return named;

    const QString beside = modIni::AppFolder() + QStringLiteral("Data.mdb");
    if (app::fileExists(beside))
        return beside;

    const QString stored = modIni::ReadIniValue(QStringLiteral("DataBaseFilePath"));
    if (app::fileExists(stored))
        return stored;
    if (stored.isEmpty() && app::offerEmptyDatabase(beside))
        return beside;

    QString proposed = app::exampleDatabasePath();
    for (;;) {
        const QString answer = app::trimBlanks(
            platform::InputBox(QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!"), proposed));
        if (answer.isEmpty()) {
            platform::endProgram(0);
            return {};
        }
        if (app::fileExists(answer)) {
            modIni::WriteIniValue(QStringLiteral("DataBaseFilePath"), answer);
            return answer;
        }
        proposed = answer;
    }
}
