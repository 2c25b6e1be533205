#include "XlsxFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>

namespace exchange {
namespace {

// The most characters a cell holds, in the units spreadsheet programs count.
constexpr qsizetype kCellMax = 32767;
constexpr qint64 kProgressEvery = 500;

QString xlsxError(lxw_error e)
{
    return QString::fromUtf8(lxw_strerror(e));
}

// The format writes a character XML cannot hold (a control character) as
// _xHHHH_, and spreadsheet programs read every _xHHHH_ in a text that way.
// A text that holds such a sequence itself gets its underscore written as
// _x005F_, so it reads back as it was typed.
QString keepEscapesLiteral(QString text)
{
    static const QRegularExpression escapeLike(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    if (text.contains(QLatin1String("_x")))
        text.replace(escapeLike, QStringLiteral("_x005F_"));
    return text;
}

QString cellPlace(const Sheet &sheet, qsizetype row, qsizetype column)
{
    return QStringLiteral("工作表“%1”第%2行第%3列").arg(sheet.name).arg(row + 1).arg(column + 1);
}

class Workbook
{
public:
    explicit Workbook(const QString &path, const QString &tempFolder)
        : m_temp(QFile::encodeName(tempFolder))
    {
        lxw_workbook_options options{};
        // Rows go to disk as they are written: a large export does not
        // hold the whole workbook in memory.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_temp.data();
        m_book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        if (m_book) {
            m_bold = workbook_add_format(m_book);
            format_set_bold(m_bold);
        }
    }
    ~Workbook()
    {
        if (m_book)
            workbook_close(m_book);
    }

    bool isValid() const { return m_book != nullptr; }

    lxw_error close()
    {
        const lxw_error e = workbook_close(m_book);
        m_book = nullptr;
        return e;
    }

    // Writes one sheet; false with `error` set when a cell does not fit.
    WriteResult writeSheet(const Sheet &sheet, qint64 *done, const Progress &progress, QString *error)
    {
        if (sheet.rows.size() + 1 > LXW_ROW_MAX) {
            *error = QStringLiteral("工作表“%1”有%2行，超过工作表的%3行上限；请改用 CSV 导出。")
                         .arg(sheet.name)
                         .arg(sheet.rows.size())
                         .arg(LXW_ROW_MAX - 1);
            return WriteResult::Failed;
        }
        lxw_worksheet *ws = workbook_add_worksheet(m_book, sheet.name.toUtf8().constData());
        if (!ws) {
            *error = QStringLiteral("工作表“%1”无法添加。").arg(sheet.name);
            return WriteResult::Failed;
        }
        worksheet_set_column(ws, 0, lxw_col_t(qMax<qsizetype>(sheet.header.size(), 1) - 1), 14, nullptr);
        worksheet_freeze_panes(ws, 1, 0);
        for (qsizetype c = 0; c < sheet.header.size(); ++c) {
            if (!writeCell(ws, sheet, 0, c, sheet.header[c], m_bold, error))
                return WriteResult::Failed;
        }
        for (qsizetype r = 0; r < sheet.rows.size(); ++r) {
            const QVariantList &row = sheet.rows[r];
            for (qsizetype c = 0; c < row.size(); ++c) {
                if (!writeCell(ws, sheet, r + 1, c, row[c], nullptr, error))
                    return WriteResult::Failed;
            }
            if (++*done % kProgressEvery == 0 && progress && !progress(*done))
                return WriteResult::Cancelled;
        }
        return WriteResult::Written;
    }

private:
    bool writeCell(lxw_worksheet *ws, const Sheet &sheet, qsizetype row, qsizetype column, const QVariant &cell,
                   lxw_format *format, QString *error)
    {
        if (cell.isNull())
            return true;
        lxw_error e = LXW_NO_ERROR;
        const auto r = lxw_row_t(row);
        const auto c = lxw_col_t(column);
        const int type = cell.typeId();
        if (type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int) {
            e = worksheet_write_number(ws, r, c, cell.toDouble(), format);
        } else {
            const QString text = keepEscapesLiteral(cell.toString());
            if (text.isEmpty())
                return true;
            if (text.size() > kCellMax) {
                *error = QStringLiteral("%1的内容有%2个字符，超过单元格的%3个字符上限；请改用 CSV 导出。")
                             .arg(cellPlace(sheet, row, column))
                             .arg(text.size())
                             .arg(kCellMax);
                return false;
            }
            e = worksheet_write_string(ws, r, c, text.toUtf8().constData(), format);
        }
        if (e != LXW_NO_ERROR) {
            *error = QStringLiteral("%1无法写入：%2").arg(cellPlace(sheet, row, column), xlsxError(e));
            return false;
        }
        return true;
    }

    QByteArray m_temp;
    lxw_workbook *m_book = nullptr;
    lxw_format *m_bold = nullptr;
};

// Puts the finished workbook in place whole: the old file stays until the
// new one is complete.
bool replaceWith(const QString &from, const QString &path, QString *error)
{
    QFile in(from);
    QSaveFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        *error = in.isOpen() ? out.errorString() : in.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            *error = out.errorString();
            return false;
        }
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace

WriteResult writeXlsx(const QString &path, const QList<Sheet> &sheets, const Progress &progress, QString *error)
{
    QTemporaryDir temp;
    if (!temp.isValid()) {
        *error = temp.errorString();
        return WriteResult::Failed;
    }
    const QString built = temp.filePath(QStringLiteral("workbook.xlsx"));
    {
        Workbook book(built, temp.path());
        if (!book.isValid()) {
            *error = QStringLiteral("工作簿无法创建。");
            return WriteResult::Failed;
        }
        qint64 done = 0;
        for (const Sheet &sheet : sheets) {
            const WriteResult r = book.writeSheet(sheet, &done, progress, error);
            if (r != WriteResult::Written)
                return r;
        }
        if (const lxw_error e = book.close(); e != LXW_NO_ERROR) {
            *error = xlsxError(e);
            return WriteResult::Failed;
        }
    }
    return replaceWith(built, path, error) ? WriteResult::Written : WriteResult::Failed;
}

} // namespace exchange
