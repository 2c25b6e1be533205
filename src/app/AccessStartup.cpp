#include "AccessStartup.h"

#include "access/CityImport.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace app {
namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Converts into a name of its own first, so that a failure never touches
// the old file; then the old file steps aside and the new one takes its name.
bool convertInPlace(const QString &path, const QString &keptAs, QString *reportPath, qint64 *rejected, QString *why)
{
    const QString converting = accessdb::freeName(path + QStringLiteral(".converting"));
    accessdb::ImportOptions options;
    options.reportPath = accessdb::freeName(path + QStringLiteral(".rejected.txt"));
    const accessdb::ImportResult r =
        accessdb::convertAccessFile(path, converting, {}, options, [](const QString &line) {
            std::fprintf(stderr, "cityinfo: %s\n", qPrintable(line));
        });
    if (!r.ok) {
        *why = r.error;
        return false;
    }
    if (!QFile::rename(path, keptAs)) {
        *why = QStringLiteral("%1 cannot be renamed to %2").arg(shown(path), shown(keptAs));
    } else if (!QFile::rename(converting, path)) {
        *why = QStringLiteral("%1 cannot be renamed to %2").arg(shown(converting), shown(path));
        QFile::rename(keptAs, path);
    } else {
        *reportPath = r.reportPath;
        *rejected = r.rejected;
        return true;
    }
    QFile::remove(converting);
    if (!r.reportPath.isEmpty())
        QFile::remove(r.reportPath);
    return false;
}

} // namespace

bool offerAccessConversion(const QString &path)
{
    const accessdb::Format format = accessdb::readHeader(path).format;
    if (format == accessdb::Format::NotAccess || format == accessdb::Format::CompoundFile)
        return false;
    const QString keptAs = accessdb::freeName(path + QStringLiteral(".access"));
    const int answer = platform::MsgBox(
        QStringLiteral("数据库文件 %1 是旧的 Access 格式, 本程序不能直接打开。\n\n"
                       "是否把它转换为本程序的数据库? 原文件改名为 %2 保留, 转换后的数据库使用原来的文件名。")
            .arg(shown(path), QFileInfo(keptAs).fileName()),
        platform::vbYesNo | platform::vbQuestion);
    if (answer != platform::vbYes)
        return false;

    QString reportPath;
    qint64 rejected = 0;
    QString why;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = convertInPlace(path, keptAs, &reportPath, &rejected, &why);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        platform::reportFailure(QStringLiteral("转换数据库失败, 原文件没有改动: "), why);
        return false;
    }
    if (rejected > 0) {
        platform::MsgBox(QStringLiteral("数据库已转换, 但有 %1 行数据无法存入新数据库, 已全部列在 %2 中。")
                             .arg(rejected)
                             .arg(shown(reportPath)),
                         platform::vbInformation);
    }
    return true;
}

} // namespace app
