#include "ExportFiles.h"

#include "exchange/Csv.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <vector>

namespace exchange {
namespace {

constexpr qint64 kProgressEvery = 500;

// The CSV files leave the all-items sheet out: each category file carries
// the items of its category.
QList<const Sheet *> csvSheets(const QList<Sheet> &sheets)
{
    QList<const Sheet *> out;
    for (const Sheet &s : sheets) {
        if (s.category)
            out << &s;
    }
    return out;
}

QString csvFileName(const QString &path, const Sheet &sheet)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('_') + sheet.name + QStringLiteral(".csv"));
}

QStringList cellTexts(const QVariantList &cells)
{
    QStringList texts;
    texts.reserve(cells.size());
    for (const QVariant &cell : cells)
        texts << cellText(cell);
    return texts;
}

WriteResult writeCsvFiles(const QString &path, const QList<Sheet> &sheets, const Progress &progress,
                          QString *error)
{
    std::vector<std::unique_ptr<QSaveFile>> files;
    qint64 done = 0;
    for (const Sheet *sheet : csvSheets(sheets)) {
        auto file = std::make_unique<QSaveFile>(csvFileName(path, *sheet));
        if (!file->open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("%1：%2").arg(file->fileName(), file->errorString());
            return WriteResult::Failed;
        }
        file->write(kUtf8Bom);
        file->write(csvRecord(sheet->header));
        for (const QVariantList &row : sheet->rows) {
            file->write(csvRecord(cellTexts(row)));
            if (++done % kProgressEvery == 0 && progress && !progress(done))
                return WriteResult::Cancelled;
        }
        if (file->error() != QFileDevice::NoError) {
            *error = QStringLiteral("%1：%2").arg(file->fileName(), file->errorString());
            return WriteResult::Failed;
        }
        files.push_back(std::move(file));
    }
    for (auto &file : files) {
        if (!file->commit()) {
            *error = QStringLiteral("%1：%2").arg(file->fileName(), file->errorString());
            return WriteResult::Failed;
        }
    }
    return WriteResult::Written;
}

} // namespace

std::optional<ExportFormat> exportFormatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        return ExportFormat::Xlsx;
    if (suffix.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        return ExportFormat::Csv;
    return std::nullopt;
}

QStringList exportFileNames(const QString &path, ExportFormat format, const QList<Sheet> &sheets)
{
    if (format == ExportFormat::Xlsx)
        return {path};
    QStringList names;
    for (const Sheet *sheet : csvSheets(sheets))
        names << csvFileName(path, *sheet);
    return names;
}

WriteResult writeExport(const QString &path, ExportFormat format, const QList<Sheet> &sheets,
                        const Progress &progress, QString *error)
{
    if (format == ExportFormat::Xlsx)
        return writeXlsx(path, sheets, progress, error);
    return writeCsvFiles(path, sheets, progress, error);
}

} // namespace exchange
