/*
 * Builds a workbook row by row in a temporary folder, then copies the finished file to the chosen
 * path. open makes the sheets and writes their headers, row appends to the sheet it is given, and
 * commit closes the workbook and runs replaceWithBuilt; a writer destroyed before commit leaves
 * the chosen path alone. m_worksheets and m_rows run parallel to m_sheets, so one sheet number
 * indexes all three. Text passes through xlsxText on its way into a cell.
 */
#include "XlsxFile.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <xlsxwriter.h>

namespace exchange {
namespace {

// The most characters a cell holds, in the units spreadsheet programs count.
constexpr qsizetype kCellMax = 32767;

QString xlsxError(lxw_error e)
{
    return QString::fromUtf8(lxw_strerror(e));
}

QString cellPlace(const Sheet &sheet, qint64 row, qsizetype column)
{
    return QStringLiteral("工作表“%1”第%2行第%3列").arg(sheet.name).arg(row + 1).arg(column + 1);
}

// What XML 1.0 text cannot hold: the C0 controls but tab and LF, the CR
// (a reader turns it into LF), U+FFFE and U+FFFF, and half of a surrogate
// pair.
bool xmlCannotHold(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (u < 0x20)
        return u != u'\t' && u != u'\n';
    if (u == 0xFFFE || u == 0xFFFF)
        return true;
    // Both halves of a whole pair come out as false, each checked against its neighbour, so
    // xlsxText can walk a text one UTF-16 unit at a time.
    if (QChar::isHighSurrogate(u))
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (QChar::isLowSurrogate(u))
        return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}

class XlsxWriter final : public ExportWriter
{
public:
    XlsxWriter(const QString &path, const QList<Sheet> &sheets) : m_path(path), m_sheets(sheets) {}
    ~XlsxWriter() override
    {
        // The close is needed even without a commit, since it frees the workbook. Whatever it
        // writes lands in m_temp, which is destroyed after this body and takes its folder along.
        if (m_book)
            workbook_close(m_book);
    }

    bool wantsAllItems() const override { return true; }

    bool open(QString *error) override
    {
        if (!m_temp.isValid()) {
            *error = QStringLiteral("临时文件夹无法创建：") + m_temp.errorString();
            return false;
        }
        m_tempPath = QFile::encodeName(m_temp.path());
        lxw_workbook_options options{};
        // Rows go to disk as they are written: a large export does not
        // hold the whole workbook in memory. Each sheet keeps a temporary
        // file of its own, so the sheets take their rows in any turn.
        options.constant_memory = LXW_TRUE;
        // The option holds a bare pointer, so the bytes sit in a member that outlives this call.
        options.tmpdir = m_tempPath.data();
        m_book = workbook_new_opt(QFile::encodeName(builtPath()).constData(), &options);
        if (!m_book) {
            *error = QStringLiteral("工作簿无法创建。");
            return false;
        }
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
        for (const Sheet &sheet : m_sheets) {
            // The library gives null for a name it refuses, such as one used twice or longer than
            // 31 characters.
            lxw_worksheet *ws = workbook_add_worksheet(m_book, sheet.name.toUtf8().constData());
            if (!ws) {
                *error = QStringLiteral("工作表“%1”无法添加。").arg(sheet.name);
                return false;
            }
            // Columns count from 0 and the last one is included: three headers give 0 to 2. An
            // empty header is taken as one column, because 0 - 1 would wrap round in the unsigned
            // column type.
            worksheet_set_column(ws, 0, lxw_col_t(qMax<qsizetype>(sheet.header.size(), 1) - 1), 14, nullptr);
            worksheet_freeze_panes(ws, 1, 0);
            m_worksheets.push_back(ws);
            m_rows.push_back(0);
            // The header takes row 0 through the same counter as the data, so the first data row
            // lands in row 1.
            if (!writeRow(int(m_worksheets.size()) - 1, QVariantList(sheet.header.begin(), sheet.header.end()), m_bold,
                          error))
                return false;
        }
        return true;
    }

    bool row(int sheet, const QVariantList &cells, QString *error) override
    {
        return writeRow(sheet, cells, nullptr, error);
    }

    bool commit(QString *error) override
    {
        const lxw_error e = workbook_close(m_book);
        // Closing frees the workbook whether or not it succeeds. The pointer is cleared before the
        // error check so that the destructor does not close it again.
        m_book = nullptr;
        if (e != LXW_NO_ERROR) {
            *error = QStringLiteral("工作簿无法写成：") + xlsxError(e);
            return false;
        }
        return replaceWithBuilt(error);
    }

private:
    QString builtPath() const { return m_temp.filePath(QStringLiteral("workbook.xlsx")); }

    bool writeRow(int sheet, const QVariantList &cells, lxw_format *format, QString *error)
    {
        const Sheet &s = m_sheets.at(sheet);
        const qint64 r = m_rows[size_t(sheet)];
        // r includes the header row. Of the 1,048,576 rows of a worksheet 1,048,575 are left for
        // data, which is the number the message gives.
        if (r >= LXW_ROW_MAX) {
            *error = QStringLiteral("工作表“%1”的行数超过工作表的%2行上限；请改用 CSV 导出。").arg(s.name).arg(LXW_ROW_MAX - 1);
            return false;
        }
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (!writeCell(sheet, r, c, cells[c], format, error))
                return false;
        }
        // The counter moves on once the whole row is in. With constant_memory a finished row is
        // flushed when a later one begins, so rows must be written in rising order.
        ++m_rows[size_t(sheet)];
        return true;
    }

    bool writeCell(int sheet, qint64 row, qsizetype column, const QVariant &cell, lxw_format *format, QString *error)
    {
        // A null, like an empty text below, writes no cell. The cells after it keep their places,
        // as the column comes from the index in the list.
        if (cell.isNull())
            return true;
        lxw_worksheet *ws = m_worksheets[size_t(sheet)];
        const auto r = lxw_row_t(row);
        const auto c = lxw_col_t(column);
        lxw_error e = LXW_NO_ERROR;
        const int type = cell.typeId();
        if (type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int) {
            e = worksheet_write_number(ws, r, c, cell.toDouble(), format);
        } else {
            const QString stored = cell.toString();
            if (stored.isEmpty())
                return true;
            // The length is that of the stored text, before xlsxText makes it longer: 32,767 units
            // pass here and 32,768 fail.
            if (stored.size() > kCellMax) {
                *error = QStringLiteral("%1的内容有%2个字符，超过单元格的%3个字符上限；请改用 CSV 导出。")
                             .arg(cellPlace(m_sheets.at(sheet), row, column))
                             .arg(stored.size())
                             .arg(kCellMax);
                return false;
            }
            e = worksheet_write_string(ws, r, c, xlsxText(stored).toUtf8().constData(), format);
        }
        if (e != LXW_NO_ERROR) {
            *error = QStringLiteral("%1无法写入：%2").arg(cellPlace(m_sheets.at(sheet), row, column), xlsxError(e));
            return false;
        }
        return true;
    }

    // The finished workbook goes to the chosen name through a file beside
    // it, every piece of the copy checked.
    bool replaceWithBuilt(QString *error)
    {
        QFile in(builtPath());
        platform::AtomicFile out(m_path);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("工作簿读不出：") + in.errorString();
            return false;
        }
        bool ok = out.open();
        while (ok && !in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            // An empty chunk before the end of the file is a failed read. Like a short write it
            // ends the loop with ok false, and the output is not committed.
            ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
        }
        if (ok && out.commit())
            return true;
        *error = out.fileError().isSet() ? out.fileError().text() : QStringLiteral("工作簿读不出：") + in.errorString();
        return false;
    }

    const QString m_path;
    const QList<Sheet> m_sheets;
    QTemporaryDir m_temp;
    QByteArray m_tempPath;
    lxw_workbook *m_book = nullptr;
    lxw_format *m_bold = nullptr;
    std::vector<lxw_worksheet *> m_worksheets;
    std::vector<qint64> m_rows;
};

} // namespace

QString xlsxText(const QString &stored)
{
    // Spreadsheet programs read every _xHHHH_ in a text as the character
    // HHHH: a text that holds such a sequence itself gets its underscore
    // written as _x005F_.
    static const QRegularExpression escapeLike(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    // This step comes before the loop, which would otherwise have its own escapes escaped again.
    // "_x0041_" becomes "_x005F_x0041_". The lookahead leaves the closing underscore unconsumed,
    // so in "_x0041_x0042_" that underscore can open the second match.
    QString text = stored;
    if (text.contains(QLatin1String("_x")))
        text.replace(escapeLike, QStringLiteral("_x005F_"));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!xmlCannotHold(text, i))
            continue;
        // A CR is D in hex, padded to 000D, and is written as _x000D_.
        const QString hex = QString::number(text[i].unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        const QString escape = QStringLiteral("_x") + hex + QLatin1Char('_');
        text.replace(i, 1, escape);
        // Seven units now stand where one stood: i skips six and the loop's own step the seventh,
        // so the escape is not scanned.
        i += escape.size() - 1;
    }
    return text;
}

std::unique_ptr<ExportWriter> xlsxWriter(const QString &path, const QList<Sheet> &sheets)
{
    return std::make_unique<XlsxWriter>(path, sheets);
}

} // namespace exchange
