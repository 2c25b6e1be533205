#pragma once
// The rows of one table of a Jet/ACE file, read from its pages: the pages
// the table's usage map lists, in page order; each row slot in turn, a row
// moved to another page read where it went (in its old place); each value
// by the column's number (null mask), fixed offset or entry of the row's
// variable-column table, as the table's definition gives them. A column a
// row does not hold (added after the row was written) is null, a Yes/No
// column false. Nothing here trusts the file: every offset is checked
// against its page, every chain of long-value pages is bounded, and what
// does not fit is reported, never read past.
//
// The catalogue and the table definitions come from the library
// (AccessFile.cpp); this part works on page bytes alone.

#include "access/AccessReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <optional>

namespace accessdb::jet {

// Column type numbers of the file format.
enum Type : int {
    TypeBool = 0x01,
    TypeByte = 0x02,
    TypeInt = 0x03,
    TypeLong = 0x04,
    TypeMoney = 0x05,
    TypeFloat = 0x06,
    TypeDouble = 0x07,
    TypeDateTime = 0x08,
    TypeBinary = 0x09,
    TypeText = 0x0a,
    TypeOle = 0x0b,
    TypeMemo = 0x0c,
    TypeGuid = 0x0f,
    TypeNumeric = 0x10,
    TypeComplex = 0x12,
    TypeBigInt = 0x13,
    TypeExtDate = 0x14,
};

struct ColumnDef
{
    QString name;
    int type = TypeText;
    int size = 0;
    bool fixed = false;
    int number = 0;       // the column's number: its bit in a row's null mask
    int fixedOffset = 0;  // fixed columns: where the value sits after the column count
    int varIndex = 0;     // variable columns: the entry in a row's offset table
    int scale = 0;        // Decimal
    bool calculated = false;
    int resultType = 0;   // calculated columns: the type of the stored result
};

// What the reader makes of a column's type; the reason when it cannot read it.
Column describe(const ColumnDef &c);

// Reads page `number` whole into `page`; false when the file has no such page.
class PageSource
{
public:
    virtual ~PageSource() = default;
    virtual bool page(quint32 number, QByteArray *page) = 0;
    virtual quint32 pageCount() const = 0;
};

struct TableDef
{
    QString name;
    quint32 definitionPage = 0; // data pages of the table name it as their owner
    QByteArray usageMap;        // the table's usage map row as stored
    bool hasVariableColumns = false;
    qint64 recordedRows = 0;    // the definition's row count (may be stale)
    QList<ColumnDef> columns;
};

struct Format
{
    bool jet3 = false;  // Jet 3: one-byte counts and offsets, text in a code page
    int pageSize = 4096;
    // Jet 3 text: the code page's decoder.
    QByteArray jet3Codec;
};

// The largest single value (memo, OLE object) the reader hands over.
inline constexpr qint64 kMaxValueBytes = qint64(256) << 20;

class TableRows
{
public:
    TableRows(const Format &format, PageSource &pages, const TableDef &table);

    // Every row in storage order. False with `error` when the table cannot
    // be read whole: its page list is damaged or names pages past the end of
    // the file, or fewer rows were found than
    // its definition records while a page it lists is not one of its data
    // pages (pages lost). A stale count with every page in place is not
    // damage: other readers read such files, and so does this one.
    bool read(const Reader::RowFn &row, QString *error);

    qint64 rowsRead() const { return m_rows; }

private:
    struct Slot;
    bool dataPages(QList<quint32> *pages, QString *error);
    bool cutShort(quint64 beyond, QString *error) const;
    bool rowAt(const QByteArray &page, quint32 pageNumber, int slot, Row *values, QString *damage);
    void crack(const QByteArray &page, int start, int end, Row *values, QString *damage);
    Value fixedValue(const ColumnDef &c, const char *bytes, int size, QString *damage);
    Value varValue(const ColumnDef &c, const char *bytes, int size, QString *damage);
    Value calculatedValue(const ColumnDef &c, const char *bytes, int size, QString *damage);
    std::optional<QByteArray> longValue(const char *bytes, int size, QString *damage);
    QString text(const char *bytes, int size, QString *damage);
    bool isDataPage(const QByteArray &page) const;

    Format m_format;
    PageSource &m_pages;
    const TableDef &m_table;
    std::optional<QStringDecoder> m_jet3;
    qint64 m_rows = 0;
    bool m_foreignPage = false; // a listed page that is not a data page of the table
};

// Pure pieces, tested on their own.
QString decodeJet4Text(const char *bytes, int size, bool *odd);
// 17 bytes: a sign byte, then the unscaled value as four 32-bit words, the
// most significant first, each little-endian.
QString numericText(const char *bytes, int scale);
// The 16-byte decimal of a calculated column's stored result: flags (scale
// in byte 2, sign in byte 3), then the high, low and middle 32-bit words.
QString calculatedDecimalText(const char *bytes);
// "{8E39276A-BCA8-4AC4-891E-49911D8438DD}": the first three groups are
// stored little-endian.
QString guidText(const char *bytes);
// "0000000000000737592:0000000000459000000:7": days since 0001-01-01, then
// 100 ns steps since midnight. Empty when the text is not of that form.
QString extendedDateIso(const char *bytes, int size);
QDateTime accessDate(double days);

} // namespace accessdb::jet
