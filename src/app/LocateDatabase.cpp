#include "LocateDatabase.h"

#include "app/FirstStart.h"
#include "app/StartOptions.h"
#include "app/modIni.h"
#include "platform/ProgramEnd.h"
#include "db/Schema.h"
#include "platform/AppInfo.h"
#include "platform/Prompt.h"

#include <QDir>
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

namespace {

const QString kDatabaseFilter = QStringLiteral("数据库 (*.mdb);;所有文件 (*)");

// The folder a file dialog opens on: that of the path typed so far when it
// is there, else the program's.
QString folderOf(const QString &typed)
{
    const QFileInfo typedFile(typed);
    return typedFile.absoluteDir().exists() && !typed.isEmpty() ? typedFile.absolutePath() : modIni::AppFolder();
}

// An empty database made where the user chooses; empty when cancelled or
// when it could not be made (the user told why).
QString createWhereChosen(const QString &typed)
{
    const QString path = platform::prompter().saveFileName(
        QDir(folderOf(typed)).filePath(QStringLiteral("Data.mdb")), kDatabaseFilter, QStringLiteral("新建空数据库"),
        nullptr);
    if (path.isEmpty())
        return {};
    QString why;
    if (QFileInfo::exists(path))
        why = QStringLiteral("文件已经存在, 没有覆盖它");
    else if (db::createCityDatabase(path, {}, &why))
        return path;
    platform::reportFailure(QStringLiteral("新建数据库失败: %1\n").arg(QDir::toNativeSeparators(path)), why);
    return {};
}

// Why a path typed in the prompt is not taken.
QString notFound(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    return QFileInfo(path).isDir() ? QStringLiteral("找不到文件 %1 (这是一个文件夹)").arg(shown)
                                   : QStringLiteral("找不到文件 %1").arg(shown);
}

} // namespace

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

    const QString ask = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
    enum { Browse, Create };
    const QStringList buttons = {QStringLiteral("浏览(&B)…"), QStringLiteral("新建空数据库(&N)")};
    QString typed = app::exampleDatabasePath();
    QString reason;
    for (;;) {
        const QString prompt = reason.isEmpty() ? ask : reason + QStringLiteral("\n\n") + ask;
        const int pressed = platform::prompter().inputChoiceBox(prompt, platform::appTitle(), &typed, buttons, nullptr);
        QString path;
        if (pressed == Browse) {
            path = platform::prompter().openFileName(folderOf(typed), kDatabaseFilter, QStringLiteral("选择数据库"),
                                                     nullptr);
            if (path.isEmpty())
                continue; // back to the prompt as it was
        } else if (pressed == Create) {
            path = createWhereChosen(typed);
            if (path.isEmpty())
                continue;
        } else if (pressed == platform::kInputOk) {
            path = app::trimBlanks(typed);
        }
        if (path.isEmpty()) {
            platform::MsgBox(QStringLiteral("没有数据库, 程序结束。下次启动时可以再输入数据库的位置。"),
                             platform::vbInformation);
            platform::endProgram(0);
            return {};
        }
        if (app::fileExists(path)) {
            modIni::WriteIniValue(QStringLiteral("DataBaseFilePath"), path);
            return path;
        }
        typed = path;
        reason = notFound(path);
    }
}
