/*
 * Streams the exported tables to disk row by row, without holding a sheet's rows itself.
 * `exportTables` picks a writer by format, opens it and hands a `Feed` to `readExportTables`; each
 * row passes through the `Feed` to the writer. A false from the row call stops the reading, and
 * the `Feed` remembers whether a cancel or a write error caused it. The writer's commit comes
 * last, only after every row was read and written.
 */
#include "ExportFiles.h"

#include "db/Connection.h"
#include "exchange/Csv.h"
#include "exchange/Headings.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <memory>
#include <vector>

namespace exchange {
namespace {

constexpr qint64 kProgressEvery = 500;

// Only the last extension is dropped: for a sheet named S, `a.b.csv` gives `a.b_S.csv` in the same
// folder.
QString csvFileName(const QString &path, const Sheet &sheet)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('_') + sheet.name + QStringLiteral(".csv"));
}

// One file per category sheet; the all-items sheet is the workbook's.
class CsvWriter final : public ExportWriter
{
public:
    CsvWriter(const QString &path, const QList<Sheet> &sheets) : m_path(path), m_sheets(sheets) {}

    // With false the reader sends no row for sheet 0, so items whose CtlName gives no category
    // reach no CSV file.
    bool wantsAllItems() const override { return false; }

    bool open(QString *error) override
    {
        for (const Sheet &sheet : m_sheets) {
            if (!sheet.category) {
                // An empty slot keeps `m_files` indexed by sheet number, which `row` relies on;
                // the loops in `commit` skip it.
                m_files.emplace_back();
                continue;
            }
            auto file = std::make_unique<platform::AtomicFile>(csvFileName(m_path, sheet));
            // The header is written on opening, so a category without rows still gets a file with
            // its headings.
            const QByteArray head = kUtf8Bom + csvRecord(sheet.header);
            if (!file->open() || file->write(head) != head.size())
                return failed(*file, error);
            m_files.push_back(std::move(file));
        }
        return true;
    }

    bool row(int sheet, const QVariantList &cells, QString *error) override
    {
        m_line.clear();
        for (const QVariant &cell : cells) {
            // Numbers go through `cellText`, which writes 1200.0 as 1200.
            if (cell.typeId() == QMetaType::QString)
                m_line.add(cell.toString(), true);
            else
                m_line.add(cellText(cell));
        }
        const QByteArray &bytes = m_line.end();
        platform::AtomicFile &file = *m_files[size_t(sheet)];
        return file.write(bytes) == bytes.size() || failed(file, error);
    }

    bool commit(QString *error) override
    {
        // Every file synced before any goes in place: a full disk meets the
        // last one before the first old one is replaced.
        for (auto &file : m_files) {
            if (file && !file->finish())
                return failed(*file, error);
        }
        for (auto &file : m_files) {
            if (file && !file->commit())
                return failed(*file, error);
        }
        return true;
    }

private:
    static bool failed(const platform::AtomicFile &file, QString *error)
    {
        *error = file.fileError().text();
        return false;
    }

    const QString m_path;
    const QList<Sheet> m_sheets;
    std::vector<std::unique_ptr<platform::AtomicFile>> m_files;
    CsvLine m_line;
};

// Between the reading and the writer: the counts, the progress and the
// first failure.
class Feed final : public RowSink
{
public:
    Feed(ExportWriter &writer, ExportFormat format, const QList<Sheet> &sheets, const Progress &progress)
        : m_writer(writer), m_format(format), m_progress(progress)
    {
        for (const Sheet &s : sheets) {
            // The -1 entries keep both lists indexed by sheet number; `row` returns for sheet 0
            // before it looks at them.
            m_numberAt << (s.category ? int(s.header.indexOf(heading::recordNumber)) : -1);
            m_ctlNameAt << (s.category ? int(s.header.indexOf(heading::ctlName)) : -1);
        }
    }

    bool wantsAllItems() const override { return m_writer.wantsAllItems(); }

    bool row(int sheet, const QVariantList &cells) override
    {
        if (!m_writer.row(sheet, cells, &m_error))
            return false;
        // Rows of the all-items sheet count as items but don't advance the progress.
        if (sheet == 0) {
            ++counts.items;
            return true;
        }
        // An item without a record has an empty number cell and adds 0 here.
        counts.records += !cells.value(m_numberAt[sheet]).isNull();
        // A workbook's items were already counted on sheet 0; counting them here too would double
        // them. CSV has no such sheet, so a filled CtlName stands for one item.
        if (m_format == ExportFormat::Csv)
            counts.items += !cells.value(m_ctlNameAt[sheet]).isNull();
        // Asked after rows 500, 1000 and so on, so an export of 499 category rows never calls it.
        // An empty `m_progress` can't cancel.
        if (++m_done % kProgressEvery == 0 && m_progress && !m_progress(m_done)) {
            m_cancelled = true;
            return false;
        }
        return true;
    }

    bool cancelled() const { return m_cancelled; }
    const QString &error() const { return m_error; }

    ExportCounts counts;

private:
    ExportWriter &m_writer;
    const ExportFormat m_format;
    // Held by reference, so the caller's function must outlive the `Feed`.
    const Progress &m_progress;
    QList<int> m_numberAt;
    QList<int> m_ctlNameAt;
    qint64 m_done = 0;
    bool m_cancelled = false;
    QString m_error;
};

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

// Must name files as `CsvWriter::open` does; both skip the sheet without a category and share
// `csvFileName`.
QStringList exportFileNames(const QString &path, ExportFormat format)
{
    if (format == ExportFormat::Xlsx)
        return {path};
    QStringList names;
    for (const Sheet &sheet : exportSheets()) {
        if (sheet.category)
            names << csvFileName(path, sheet);
    }
    return names;
}

WriteResult exportTables(QSqlDatabase db, const QString &path, ExportFormat format, const Progress &progress,
                         ExportCounts *counts, QString *error)
{
    const QList<Sheet> sheets = exportSheets();
    const std::unique_ptr<ExportWriter> writer =
        format == ExportFormat::Xlsx ? xlsxWriter(path, sheets) : std::make_unique<CsvWriter>(path, sheets);
    if (!writer->open(error))
        return WriteResult::Failed;
    Feed feed(*writer, format, sheets, progress);
    QSqlError readError;
    switch (readExportTables(db, feed, &readError)) {
    case ReadResult::Failed:
        *error = QStringLiteral("读取数据库失败：") + db::describeFailure(db, readError);
        return WriteResult::Failed;
    case ReadResult::Stopped:
        // `Stopped` covers both a cancel and a failed write; a cancel leaves `error` untouched.
        if (feed.cancelled())
            return WriteResult::Cancelled;
        *error = feed.error();
        return WriteResult::Failed;
    case ReadResult::Done:
        break;
    }
    if (!writer->commit(error))
        return WriteResult::Failed;
    // Filled only once the files are in place; `counts` may be null, `error` may not.
    if (counts)
        *counts = feed.counts;
    return WriteResult::Written;
}

} // namespace exchange
