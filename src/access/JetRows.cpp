#include "JetRows.h"

#include <QDate>
#include <QSet>
#include <QTimeZone>
#include <cmath>
#include <cstring>

namespace accessdb::jet {
namespace {

constexpr quint8 kDataPage = 0x01;
constexpr int kOffsetMask = 0x1fff;
constexpr int kDeletedFlag = 0x8000;  // deleted, or the new home of a moved row
constexpr int kMovedFlag = 0x4000;    // the row lives elsewhere: its slot holds a pointer
constexpr int kMaxMoves = 4;
constexpr int kMemoHeader = 12;
constexpr int kCalculatedHeader = 20; // 16 bytes of header, then the length

template <typename T>
T le(const char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v); // the files are little-endian, as are the machines we build for
    return v;
}

quint32 u16(const QByteArray &b, int at)
{
    return le<quint16>(b.constData() + at);
}

void note(QString *damage, const QString &what)
{
    if (!damage->isEmpty())
        *damage += QStringLiteral("; ");
    *damage += what;
}

// The size a fixed column's value takes; 0 for Yes/No (in the null mask),
// -1 for a type that has no fixed form.
int fixedSize(int type)
{
    switch (type) {
    case TypeBool: return 0;
    case TypeByte: return 1;
    case TypeInt: return 2;
    case TypeLong:
    case TypeComplex:
    case TypeFloat: return 4;
    case TypeMoney:
    case TypeDouble:
    case TypeDateTime:
    case TypeBigInt: return 8;
    case TypeGuid: return 16;
    case TypeNumeric: return 17;
    case TypeExtDate: return 42;
    default: return -1;
    }
}

Kind kindOfType(int type)
{
    switch (type) {
    case TypeBool: return Kind::Boolean;
    case TypeByte:
    case TypeInt:
    case TypeLong:
    case TypeComplex:
    case TypeBigInt: return Kind::Integer;
    case TypeMoney: return Kind::Currency;
    case TypeFloat: return Kind::Single;
    case TypeDouble: return Kind::Double;
    case TypeDateTime: return Kind::DateTime;
    case TypeNumeric: return Kind::Decimal;
    case TypeBinary:
    case TypeOle: return Kind::Binary;
    case TypeText:
    case TypeMemo:
    case TypeGuid: return Kind::Text;
    case TypeExtDate: return Kind::DateTimeExtended;
    default: return Kind::Unsupported;
    }
}

using U128 = unsigned __int128;

QString u128Text(U128 v)
{
    if (v == 0)
        return QStringLiteral("0");
    char digits[48];
    int n = 0;
    while (v) {
        digits[n++] = char('0' + int(v % 10));
        v /= 10;
    }
    QString s;
    s.reserve(n);
    while (n)
        s += QLatin1Char(digits[--n]);
    return s;
}

// The unscaled digits with the point put in, trailing zeros of the fraction
// dropped: 50325000 at scale 6 is "50.325".
QString scaledText(U128 magnitude, int scale, bool negative)
{
    QString digits = u128Text(magnitude);
    if (scale > 0) {
        if (digits.size() <= scale)
            digits = QString(scale - digits.size() + 1, QLatin1Char('0')) + digits;
        QString fraction = digits.right(scale);
        digits.chop(scale);
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        if (!fraction.isEmpty())
            digits += QLatin1Char('.') + fraction;
    }
    return negative && magnitude != 0 ? QLatin1Char('-') + digits : digits;
}

// A non-character or lone surrogate in text: the mark of bytes that were
// never text.
bool holdsNonCharacter(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
                const char32_t full = QChar::surrogateToUcs4(c, s.at(i + 1).unicode());
                if ((full & 0xfffe) == 0xfffe)
                    return true;
                ++i;
                continue;
            }
            return true;
        }
        if (QChar::isLowSurrogate(c) || (c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe)
            return true;
    }
    return false;
}

} // namespace

Column describe(const ColumnDef &c)
{
    Column out;
    out.name = c.name;
    const int type = c.calculated ? c.resultType : c.type;
    out.kind = kindOfType(type);
    if (out.kind == Kind::Unsupported) {
        out.typeNumber = type;
        out.unsupported = c.calculated
                              ? QStringLiteral("a calculated column whose result type %1 this reader does not know").arg(type)
                              : QStringLiteral("type %1, which this reader does not know").arg(type);
    }
    return out;
}

QDateTime accessDate(double days)
{
    // Days since 1899-12-30; the fraction is the time of day, also before 1899.
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return {};
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    return epoch.addDays(qint64(whole)).addMSecs(std::llround(fraction * 86400000.0));
}

QString decodeJet4Text(const char *bytes, int size, bool *odd)
{
    *odd = false;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    if (size >= 2 && b[0] == 0xff && b[1] == 0xfe) {
        // Compressed: single bytes stand for characters below U+0100; a zero
        // byte switches between single bytes and UTF-16 pairs.
        QString s;
        s.reserve(size);
        bool compressed = true;
        int i = 2;
        while (i < size) {
            if (b[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                s += QChar(char16_t(b[i]));
                ++i;
            } else if (i + 1 < size) {
                s += QChar(char16_t(b[i] | (b[i + 1] << 8)));
                i += 2;
            } else {
                *odd = true;
                break;
            }
        }
        return s;
    }
    *odd = size % 2 != 0;
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes), size / 2);
}

QString numericText(const char *bytes, int scale)
{
    U128 v = 0;
    for (int w = 0; w < 4; ++w)
        v = (v << 32) | le<quint32>(bytes + 1 + 4 * w);
    return scaledText(v, scale, (quint8(bytes[0]) & 0x80) != 0);
}

QString calculatedDecimalText(const char *bytes)
{
    const int scale = quint8(bytes[2]);
    const bool negative = (quint8(bytes[3]) & 0x80) != 0;
    const U128 v = (U128(le<quint32>(bytes + 4)) << 64) | (U128(le<quint32>(bytes + 12)) << 32) | le<quint32>(bytes + 8);
    return scaledText(v, scale > 38 ? 0 : scale, negative);
}

QString guidText(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    auto hex = [b](std::initializer_list<int> order) {
        QString s;
        for (int i : order)
            s += QStringLiteral("%1").arg(b[i], 2, 16, QLatin1Char('0'));
        return s.toUpper();
    };
    return QLatin1Char('{') + hex({3, 2, 1, 0}) + QLatin1Char('-') + hex({5, 4}) + QLatin1Char('-') + hex({7, 6}) +
           QLatin1Char('-') + hex({8, 9}) + QLatin1Char('-') + hex({10, 11, 12, 13, 14, 15}) + QLatin1Char('}');
}

QString extendedDateIso(const char *bytes, int size)
{
    if (size < 39 || bytes[19] != ':')
        return {};
    quint64 days = 0;
    quint64 ticks = 0;
    for (int i = 0; i < 19; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9' || bytes[20 + i] < '0' || bytes[20 + i] > '9')
            return {};
        days = days * 10 + quint64(bytes[i] - '0');
        ticks = ticks * 10 + quint64(bytes[20 + i] - '0');
    }
    constexpr quint64 kTicksPerDay = 864000000000ull;
    const QDate date = QDate(1, 1, 1).addDays(qint64(days));
    if (days > 3652058 || ticks >= kTicksPerDay || !date.isValid())
        return {};
    const quint64 seconds = ticks / 10000000;
    return QStringLiteral("%1T%2:%3:%4.%5")
        .arg(date.toString(QStringLiteral("yyyy-MM-dd")))
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(ticks % 10000000, 7, 10, QLatin1Char('0'));
}

TableRows::TableRows(const Format &format, PageSource &pages, const TableDef &table)
    : m_format(format), m_pages(pages), m_table(table)
{
    if (m_format.jet3)
        m_jet3.emplace(m_format.jet3Codec.constData());
}

bool TableRows::isDataPage(const QByteArray &page) const
{
    return quint8(page.at(0)) == kDataPage && le<quint32>(page.constData() + 4) == m_table.definitionPage;
}

// The pages the usage map names, ascending: an inline bitmap (type 0:
// a start page, then one bit per page), or a list of bitmap pages (type 1:
// each page maps (page size - 4) * 8 pages).
bool TableRows::dataPages(QList<quint32> *pages, QString *error)
{
    const QByteArray &map = m_table.usageMap;
    const quint32 count = m_pages.pageCount();
    quint64 beyond = 0;
    auto take = [&](quint64 n) {
        if (n >= count)
            beyond = qMax(beyond, n); // a page the file does not have
        else
            pages->append(quint32(n));
    };
    if (map.size() >= 5 && map.at(0) == 0) {
        const quint32 first = le<quint32>(map.constData() + 1);
        for (qsizetype i = 0; i < (map.size() - 5) * 8; ++i) {
            if (quint8(map.at(5 + i / 8)) & (1 << (i % 8)))
                take(quint64(first) + quint64(i));
        }
        return cutShort(beyond, error);
    }
    if (map.size() >= 1 && map.at(0) == 1) {
        const quint64 perPage = quint64(m_format.pageSize - 4) * 8;
        QByteArray bitmap;
        for (qsizetype k = 0; 1 + 4 * (k + 1) <= map.size(); ++k) {
            const quint32 mapPage = le<quint32>(map.constData() + 1 + 4 * k);
            if (mapPage == 0)
                continue;
            if (!m_pages.page(mapPage, &bitmap)) {
                *error = QStringLiteral("table %1: page %2 of its page list cannot be read").arg(m_table.name).arg(mapPage);
                return false;
            }
            for (quint64 i = 0; i < perPage; ++i) {
                if (quint8(bitmap.at(qsizetype(4 + i / 8))) & (1 << (i % 8)))
                    take(quint64(k) * perPage + i);
            }
        }
        return cutShort(beyond, error);
    }
    *error = QStringLiteral("table %1: its list of pages cannot be read (type %2)")
                 .arg(m_table.name)
                 .arg(map.isEmpty() ? QStringLiteral("none") : QString::number(quint8(map.at(0))));
    return false;
}

bool TableRows::cutShort(quint64 beyond, QString *error) const
{
    if (beyond == 0)
        return true;
    *error = QStringLiteral("the file is cut short: table %1 has page %2, but the file ends after page %3")
                 .arg(m_table.name)
                 .arg(beyond)
                 .arg(m_pages.pageCount() - 1);
    return false;
}

bool TableRows::read(const Reader::RowFn &row, QString *error)
{
    QList<quint32> pages;
    if (!dataPages(&pages, error))
        return false;
    const int rowCountAt = m_format.jet3 ? 8 : 12;
    QByteArray page;
    Row values;
    for (const quint32 number : std::as_const(pages)) {
        if (!m_pages.page(number, &page) || !isDataPage(page)) {
            m_foreignPage = true;
            continue;
        }
        const int slotCount = int(u16(page, rowCountAt));
        if (rowCountAt + 2 + 2 * slotCount > m_format.pageSize) {
            *error = QStringLiteral("table %1: page %2 claims %3 rows, more than a page holds")
                         .arg(m_table.name)
                         .arg(number)
                         .arg(slotCount);
            return false;
        }
        for (int slot = 0; slot < slotCount; ++slot) {
            QString damage;
            if (!rowAt(page, number, slot, &values, &damage))
                continue; // deleted
            ++m_rows;
            if (!row(values, damage))
                return true;
        }
    }
    if (m_foreignPage && m_rows < m_table.recordedRows) {
        *error = QStringLiteral("table %1: the file records %2 rows, %3 were found, and pages of the table are "
                                "missing or overwritten")
                     .arg(m_table.name)
                     .arg(m_table.recordedRows)
                     .arg(m_rows);
        return false;
    }
    return true;
}

// The row in `slot` of `page`, followed to where it moved; false for a
// deleted slot.
bool TableRows::rowAt(const QByteArray &page, quint32 pageNumber, int slot, Row *values, QString *damage)
{
    const int rowCountAt = m_format.jet3 ? 8 : 12;
    values->fill(Value(), m_table.columns.size());
    QByteArray moved;
    const QByteArray *here = &page;
    for (int hop = 0;; ++hop) {
        const int slotCount = int(u16(*here, rowCountAt));
        const int raw = int(u16(*here, rowCountAt + 2 + 2 * slot));
        if (hop == 0 && (raw & kDeletedFlag))
            return false;
        const int start = raw & kOffsetMask;
        const int end = slot == 0 ? m_format.pageSize : int(u16(*here, rowCountAt + 2 * slot)) & kOffsetMask;
        if (start < rowCountAt + 2 + 2 * slotCount || start >= end || end > m_format.pageSize) {
            note(damage, QStringLiteral("page %1, row slot %2 points outside its page").arg(pageNumber).arg(slot));
            return true;
        }
        // The new home of a moved row is marked deleted, so that a scan
        // passes it; reached through its pointer it is the row.
        if (!(raw & kMovedFlag) || (hop > 0 && (raw & kDeletedFlag))) {
            crack(*here, start, end, values, damage);
            return true;
        }
        if (hop == kMaxMoves || end - start < 4) {
            note(damage, QStringLiteral("page %1, row slot %2: the row's new place cannot be followed").arg(pageNumber).arg(slot));
            return true;
        }
        slot = quint8(here->at(start));
        pageNumber = quint32(quint8(here->at(start + 1))) | quint32(quint8(here->at(start + 2))) << 8 |
                     quint32(quint8(here->at(start + 3))) << 16;
        if (!m_pages.page(pageNumber, &moved) || !isDataPage(moved) ||
            rowCountAt + 2 + 2 * (slot + 1) > m_format.pageSize || slot >= int(u16(moved, rowCountAt))) {
            note(damage, QStringLiteral("the row moved to page %1, row slot %2, which is not a row of the table")
                             .arg(pageNumber)
                             .arg(slot));
            return true;
        }
        here = &moved;
    }
}

void TableRows::crack(const QByteArray &page, int start, int end, Row *values, QString *damage)
{
    const char *p = page.constData();
    const auto byte = [p](int at) { return int(quint8(p[at])); };
    const int length = end - start;
    const int countSize = m_format.jet3 ? 1 : 2;
    if (length < countSize + 1) {
        note(damage, QStringLiteral("the row is %1 bytes long, too short for a row").arg(length));
        return;
    }
    const int columns = m_format.jet3 ? byte(start) : int(le<quint16>(p + start));
    const int maskSize = (columns + 7) / 8;
    const int maskAt = end - maskSize;
    QList<int> offsets; // relative to the row's start; one more than the row's variable columns
    int dataEnd = maskAt;
    if (maskAt < start + countSize) {
        note(damage, QStringLiteral("the row claims %1 columns, more than its %2 bytes hold").arg(columns).arg(length));
        return;
    }
    if (m_table.hasVariableColumns) {
        if (m_format.jet3) {
            const int varCount = byte(maskAt - 1);
            int jumps = (length - 1) / 256;
            const int tableAt = end - 1 - maskSize - jumps - 1; // the offset of variable column 0
            if (jumps > 0 && (tableAt - start - varCount) / 256 < jumps)
                --jumps; // the last jump entry is a filler
            const int tableEnd = tableAt - varCount;
            if (tableEnd < start + countSize) {
                note(damage, QStringLiteral("the row's table of %1 variable columns does not fit in it").arg(varCount));
                return;
            }
            int used = 0;
            for (int i = 0; i <= varCount; ++i) {
                while (used < jumps && i == byte(maskAt - 2 - used))
                    ++used;
                offsets << byte(tableAt - i) + 256 * used;
            }
            dataEnd = tableEnd;
        } else {
            const int varCount = int(le<quint16>(p + maskAt - 2));
            const int tableEnd = maskAt - 2 - 2 * (varCount + 1);
            if (tableEnd < start + countSize) {
                note(damage, QStringLiteral("the row's table of %1 variable columns does not fit in it").arg(varCount));
                return;
            }
            for (int i = 0; i <= varCount; ++i)
                offsets << int(le<quint16>(p + maskAt - 4 - 2 * i));
            dataEnd = tableEnd;
        }
        for (qsizetype i = 0; i < offsets.size(); ++i) {
            const int lower = i == 0 ? countSize : offsets.at(i - 1);
            if (offsets.at(i) < lower || start + offsets.at(i) > dataEnd) {
                note(damage, QStringLiteral("the row's table of variable columns points outside the row"));
                return;
            }
        }
    }
    const int fixedEnd = offsets.isEmpty() ? dataEnd : start + offsets.first();
    for (qsizetype i = 0; i < m_table.columns.size(); ++i) {
        const ColumnDef &c = m_table.columns.at(i);
        const bool held = c.number >= 0 && c.number < columns;
        const bool present = held && (byte(maskAt + c.number / 8) >> (c.number % 8) & 1);
        if (c.type == TypeBool && !c.calculated) {
            (*values)[i] = Value::boolean(present); // a Yes/No column keeps its value in the null mask
            continue;
        }
        if (!present)
            continue;
        if (c.fixed && !c.calculated) {
            const int size = fixedSize(c.type);
            const int at = start + countSize + c.fixedOffset;
            if (size < 0 || c.fixedOffset < 0 || at + size > fixedEnd) {
                note(damage, QStringLiteral("column %1 lies outside the row").arg(c.name));
                continue;
            }
            (*values)[i] = fixedValue(c, p + at, size, damage);
            continue;
        }
        if (c.varIndex < 0 || c.varIndex + 1 >= offsets.size())
            continue; // the row was written before the column was added
        const int from = start + offsets.at(c.varIndex);
        const int to = start + offsets.at(c.varIndex + 1);
        (*values)[i] = c.calculated ? calculatedValue(c, p + from, to - from, damage)
                                    : varValue(c, p + from, to - from, damage);
    }
}

Value TableRows::fixedValue(const ColumnDef &c, const char *b, int size, QString *damage)
{
    switch (c.type) {
    case TypeByte:
        return Value::integer(quint8(b[0]));
    case TypeInt:
        return Value::integer(le<qint16>(b));
    case TypeLong:
    case TypeComplex:
        return Value::integer(le<qint32>(b));
    case TypeBigInt:
        return Value::integer(le<qint64>(b));
    case TypeMoney:
        return Value::currency(le<qint64>(b));
    case TypeFloat:
        return Value::single(le<float>(b));
    case TypeDouble:
        return Value::real(le<double>(b));
    case TypeDateTime: {
        const QDateTime t = accessDate(le<double>(b));
        if (t.isValid())
            return Value::dateTime(t);
        note(damage, QStringLiteral("column %1 holds no date").arg(c.name));
        return {};
    }
    case TypeGuid:
        return Value::text(guidText(b));
    case TypeNumeric:
        return Value::decimal(numericText(b, c.scale));
    case TypeExtDate: {
        const QString iso = extendedDateIso(b, size);
        if (!iso.isEmpty())
            return Value::dateTimeExtended(iso);
        note(damage, QStringLiteral("column %1 holds no date").arg(c.name));
        return {};
    }
    default:
        return {};
    }
}

QString TableRows::text(const char *bytes, int size, QString *damage)
{
    if (m_jet3) {
        m_jet3->resetState();
        QString s = m_jet3->decode(QByteArrayView(bytes, size));
        if (m_jet3->hasError())
            note(damage, QStringLiteral("a text value holds bytes that are no text in code page %1")
                             .arg(QString::fromLatin1(m_format.jet3Codec)));
        return s;
    }
    bool odd = false;
    QString s = decodeJet4Text(bytes, size, &odd);
    if (odd)
        note(damage, QStringLiteral("a text value ends in half a character"));
    return s;
}

Value TableRows::varValue(const ColumnDef &c, const char *b, int size, QString *damage)
{
    switch (c.type) {
    case TypeText: {
        const QString s = text(b, size, damage);
        if (holdsNonCharacter(s))
            note(damage, QStringLiteral("column %1 holds bytes that are no text").arg(c.name));
        return Value::text(s);
    }
    case TypeBinary:
        return Value::binary(QByteArray(b, size));
    case TypeMemo:
    case TypeOle: {
        const std::optional<QByteArray> bytes = longValue(b, size, damage);
        if (!bytes) {
            note(damage, QStringLiteral("column %1").arg(c.name));
            return {};
        }
        if (c.type == TypeOle)
            return Value::binary(*bytes);
        const QString s = text(bytes->constData(), int(bytes->size()), damage);
        if (holdsNonCharacter(s))
            note(damage, QStringLiteral("column %1 holds bytes that are no text").arg(c.name));
        return Value::text(s);
    }
    default: {
        // A type of fixed size kept in the variable part (ACE keeps Decimal there).
        const int need = fixedSize(c.type);
        if (need > 0 && size >= need)
            return fixedValue(c, b, size, damage);
        note(damage, QStringLiteral("column %1 does not hold a value of its type").arg(c.name));
        return {};
    }
    }
}

// A calculated column keeps the result it last computed: 16 bytes of
// header, its length, then the value as a column of the result's type
// would hold it (a decimal in a 16-byte form of its own; a memo result as a
// long value whose bytes have the same header).
Value TableRows::calculatedValue(const ColumnDef &c, const char *b, int size, QString *damage)
{
    QByteArray memo;
    if (c.resultType == TypeMemo) {
        const std::optional<QByteArray> bytes = longValue(b, size, damage);
        if (!bytes) {
            note(damage, QStringLiteral("column %1").arg(c.name));
            return {};
        }
        memo = *bytes;
        b = memo.constData();
        size = int(memo.size());
    }
    if (size < kCalculatedHeader) {
        note(damage, QStringLiteral("column %1: its stored result is cut short").arg(c.name));
        return {};
    }
    const qint32 length = le<qint32>(b + 16);
    if (length < 0 || length > size - kCalculatedHeader) {
        note(damage, QStringLiteral("column %1: its stored result is longer than its place").arg(c.name));
        return {};
    }
    const char *v = b + kCalculatedHeader;
    ColumnDef as = c;
    as.type = c.resultType;
    switch (c.resultType) {
    case TypeBool:
        return length >= 1 ? Value::boolean(v[0] != 0) : Value();
    case TypeText:
    case TypeMemo: {
        const QString s = text(v, length, damage);
        if (holdsNonCharacter(s))
            note(damage, QStringLiteral("column %1 holds bytes that are no text").arg(c.name));
        return Value::text(s);
    }
    case TypeNumeric:
        if (length >= 16)
            return Value::decimal(calculatedDecimalText(v));
        break;
    default:
        if (fixedSize(as.type) > 0 && length >= fixedSize(as.type))
            return fixedValue(as, v, length, damage);
        break;
    }
    note(damage, QStringLiteral("column %1: its stored result does not fit its type").arg(c.name));
    return {};
}

// A memo or OLE value: 12 bytes in the row (the length with two flags,
// where the rest is), then the bytes inline, on one long-value row, or on
// a chain of them.
std::optional<QByteArray> TableRows::longValue(const char *b, int size, QString *damage)
{
    if (size < kMemoHeader) {
        if (size == 0)
            return QByteArray();
        note(damage, QStringLiteral("a long value's header is cut short"));
        return std::nullopt;
    }
    const quint32 head = le<quint32>(b);
    const qint64 length = head & 0x3fffffff;
    if (length > kMaxValueBytes) {
        note(damage, QStringLiteral("a long value claims %1 bytes").arg(length));
        return std::nullopt;
    }
    if (head & 0x80000000u) {
        if (length > size - kMemoHeader) {
            note(damage, QStringLiteral("a long value is longer than its row"));
            return std::nullopt;
        }
        return QByteArray(b + kMemoHeader, qsizetype(length));
    }
    const int rowCountAt = m_format.jet3 ? 8 : 12;
    const bool single = (head & 0x40000000u) != 0;
    quint32 pointer = le<quint32>(b + 4);
    QByteArray out;
    QByteArray page;
    QSet<quint32> seen;
    while (out.size() < length) {
        const quint32 number = pointer >> 8;
        const int slot = int(pointer & 0xff);
        if (number == 0 || seen.contains(pointer) || !m_pages.page(number, &page) || quint8(page.at(0)) != kDataPage ||
            slot >= int(u16(page, rowCountAt)) || rowCountAt + 2 + 2 * (slot + 1) > m_format.pageSize) {
            note(damage, QStringLiteral("a long value's pages end after %1 of its %2 bytes").arg(out.size()).arg(length));
            return std::nullopt;
        }
        seen.insert(pointer);
        const int start = int(u16(page, rowCountAt + 2 + 2 * slot)) & kOffsetMask;
        const int end = slot == 0 ? m_format.pageSize : int(u16(page, rowCountAt + 2 * slot)) & kOffsetMask;
        const int skip = single ? 0 : 4;
        if (start < rowCountAt + 2 || start + skip > end || end > m_format.pageSize) {
            note(damage, QStringLiteral("a long value's row points outside its page"));
            return std::nullopt;
        }
        out.append(page.constData() + start + skip, qMin<qsizetype>(end - start - skip, length - out.size()));
        if (single)
            break;
        pointer = le<quint32>(page.constData() + start);
        if (pointer == 0)
            break;
    }
    if (out.size() < length) {
        note(damage, QStringLiteral("a long value's pages end after %1 of its %2 bytes").arg(out.size()).arg(length));
        return std::nullopt;
    }
    return out;
}

} // namespace accessdb::jet
