/*
 * Encodes tables as a Jet 4 database, built whole in memory as a list of 4096-byte pages and saved
 * at the end. The order follows from who needs whose page number: a table's definition page is
 * reserved first, since its data pages name it as owner, and the catalogue's rows are encoded once
 * those numbers are known. Usage maps then need the finished lists of data pages, and the
 * definitions are filled in last because they point to the maps. An encoding failure ends the work
 * before the target file is opened.
 */
#include "JetWriter.h"

#include "access/AccessFormat.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <cstring>

namespace jetwriter {
namespace {

constexpr int kPage = 4096;
constexpr int kDataHeader = 14;  // page type, free space, table page, unknown, row count
constexpr int kMaxRowsPerPage = 255; // a row pointer keeps the row number in one byte
constexpr int kMapBytes = 64;    // an inline usage map covers 512 pages
// After its 4-byte header a map page has 4092 bytes of bits, enough for 32736 pages.
constexpr int kMapPageBits = (kPage - 4) * 8;

// Low byte first, whatever the host's order; bits above the sixteenth are dropped. The array must
// already reach past the position.
void put16(QByteArray &b, int at, quint32 v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
}
void put32(QByteArray &b, int at, quint32 v)
{
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}
void append16(QByteArray &b, quint32 v)
{
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}
void append32(QByteArray &b, quint32 v)
{
    append16(b, v & 0xffff);
    append16(b, v >> 16);
}
// Copies the code units in the host's byte order, which matches the file's on a little-endian
// machine; encodeFixed's memcpy relies on the same.
QByteArray ucs2(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

bool isFixed(Type t)
{
    return t != Type::Text && t != Type::Memo && t != Type::Ole;
}
// Meaningful for fixed types only. The default covers Currency, Double and DateTime.
int fixedSize(Type t)
{
    switch (t) {
    case Type::Boolean: return 0; // kept in the null mask
    case Type::Byte: return 1;
    case Type::Integer: return 2;
    case Type::Long:
    case Type::Single: return 4;
    default: return 8;
    }
}
quint8 typeCode(Type t)
{
    switch (t) {
    case Type::Boolean: return 0x01;
    case Type::Byte: return 0x02;
    case Type::Integer: return 0x03;
    case Type::Long: return 0x04;
    case Type::Currency: return 0x05;
    case Type::Single: return 0x06;
    case Type::Double: return 0x07;
    case Type::DateTime: return 0x08;
    case Type::Text: return 0x0a;
    case Type::Memo: return 0x0c;
    case Type::Ole: return 0x0b;
    }
    return 0;
}

// Where each column's value goes in a row. For Long, Text, Double, Memo the offsets are 0, -1, 4,
// -1 and the variable indexes -1, 0, -1, 1, with 12 fixed bytes and 2 variable columns.
struct Layout
{
    QList<int> fixedOffset; // per column; -1 for variable columns
    QList<int> varIndex;    // per column; -1 for fixed columns
    int fixedBytes = 0;
    int varCount = 0;
};

Layout layoutOf(const QList<Column> &columns)
{
    Layout l;
    for (const Column &c : columns) {
        if (isFixed(c.type)) {
            l.fixedOffset << l.fixedBytes;
            l.varIndex << -1;
            l.fixedBytes += fixedSize(c.type);
        } else {
            l.fixedOffset << -1;
            l.varIndex << l.varCount++;
        }
    }
    return l;
}

// Writes as many bytes as fixedSize gives for the type, so the caller must have reserved them. A
// Currency cell is stored as the integer it holds, with no scaling here.
bool encodeFixed(const Column &c, const QVariant &v, char *out, QString *error)
{
    switch (c.type) {
    case Type::Byte: { const quint8 x = quint8(v.toUInt()); std::memcpy(out, &x, 1); return true; }
    case Type::Integer: { const qint16 x = qint16(v.toInt()); std::memcpy(out, &x, 2); return true; }
    // Taken through 64 bits, so an unsigned word such as the catalogue's 0x80000002 arrives with
    // all its bits before it is cut to four bytes.
    case Type::Long: { const qint32 x = qint32(v.toLongLong()); std::memcpy(out, &x, 4); return true; }
    case Type::Currency: { const qint64 x = v.toLongLong(); std::memcpy(out, &x, 8); return true; }
    case Type::Single: { const float x = v.toFloat(); std::memcpy(out, &x, 4); return true; }
    case Type::Double: { const double x = v.toDouble(); std::memcpy(out, &x, 8); return true; }
    case Type::DateTime: {
        static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
        const qint64 ms = epoch.msecsTo(v.toDateTime());
        if (ms < 0) {
            *error = QStringLiteral("%1: dates before 1899-12-30 are not written").arg(c.name);
            return false;
        }
        // Days since the epoch, the time of day as the fraction: 1900-01-01 06:00 becomes 2.25.
        const double x = double(ms) / 86400000.0;
        std::memcpy(out, &x, 8);
        return true;
    }
    default:
        return true;
    }
}

// One row as Jet 4 stores it: column count, fixed columns, variable columns,
// then from the end: null mask, variable column count, their offsets in
// reverse order and the end of the variable data.
bool encodeRow(const QList<Column> &columns, const Layout &l, const QVariantList &cells, QByteArray *row, QString *error)
{
    const int n = int(columns.size());
    QByteArray b;
    append16(b, quint32(n));
    // Zero-filled at full size, so a null fixed column still takes its place and the offsets of
    // those after it hold.
    QByteArray fixed(l.fixedBytes, '\0');
    QByteArray nullMask((n + 7) / 8, '\0');
    for (int i = 0; i < n; ++i) {
        // A row may be shorter than the column list: value() yields a null for a missing cell, as
        // for LvProp in the catalogue's rows.
        const QVariant v = cells.value(i);
        // A set bit means "not null", except for a Boolean, where the bit is the value itself, so
        // a null Boolean reads as false. Column 10 has bit 2 of byte 1.
        const bool present = columns.at(i).type == Type::Boolean ? v.toBool() : !v.isNull();
        if (present)
            nullMask[i / 8] = char(nullMask.at(i / 8) | (1 << (i % 8)));
        if (present && l.fixedOffset.at(i) >= 0 &&
            !encodeFixed(columns.at(i), v, fixed.data() + l.fixedOffset.at(i), error))
            return false;
    }
    b += fixed;
    QList<int> offsets;
    for (int i = 0; i < n; ++i) {
        if (l.varIndex.at(i) < 0)
            continue;
        // Counted from the start of the row, column count included. A null column records its
        // offset too: it equals the next one, which makes the length zero and keeps the list at
        // varCount entries.
        offsets << int(b.size());
        const QVariant v = cells.value(i);
        if (v.isNull())
            continue;
        const Type type = columns.at(i).type;
        // Sizes are bytes from here on: the limit of 510 below is 255 UTF-16 units.
        const QByteArray text = type == Type::Ole ? v.toByteArray() : ucs2(v.toString());
        if (type == Type::Memo || type == Type::Ole) {
            append32(b, quint32(text.size()) | 0x80000000u); // the value follows inline
            append32(b, 0);
            append32(b, 0);
        } else if (text.size() > 510) {
            *error = QStringLiteral("%1: a text column holds at most 255 characters").arg(columns.at(i).name);
            return false;
        }
        b += text;
    }
    // For a Long and the Text "AB" the text lies at 6 to 10, so 10, 6 and 1 follow, then the
    // one-byte null mask: 17 bytes in all. Without variable columns the mask comes straight after
    // the fixed part.
    if (l.varCount > 0) {
        append16(b, quint32(b.size())); // end of the variable data
        for (int k = int(offsets.size()) - 1; k >= 0; --k)
            append16(b, quint32(offsets.at(k)));
        append16(b, quint32(l.varCount));
    }
    b += nullMask;
    // The 2 is the row's pointer, leaving 4080 bytes. Memo and Ole values count in full, since
    // they are stored in the row.
    if (b.size() > kPage - kDataHeader - 2) {
        *error = QStringLiteral("a row of %1 bytes does not fit on a page").arg(b.size());
        return false;
    }
    *row = b;
    return true;
}

// The pages of the file to be; a page's number is its index in the list.
class File
{
public:
    int newPage() { m_pages.append(QByteArray(kPage, '\0')); return int(m_pages.size()) - 1; }
    // Don't keep the reference across newPage(), which may move the list's elements; fetch the
    // page again afterwards.
    QByteArray &page(int n) { return m_pages[n]; }
    int count() const { return int(m_pages.size()); }
    const QList<QByteArray> &pages() const { return m_pages; }

private:
    QList<QByteArray> m_pages;
};

// Data pages filled from the end, one row after the other.
class DataPages
{
public:
    DataPages(File &f, quint32 owner) : m_file(f), m_owner(owner) {}

    // The row's data pointer: page << 8 | row number.
    quint32 add(const QByteArray &row)
    {
        // The 2 is for the row's pointer. A fresh page has 4082 bytes free, so a row that passed
        // encodeRow's limit fits on it.
        if (m_current < 0 || m_free < row.size() + 2 || m_rows == kMaxRowsPerPage)
            startPage();
        QByteArray &p = m_file.page(m_current);
        // Rows grow down from the page's end while their pointers grow up from byte 14. A first
        // row of 17 bytes starts at 4079, which goes into the pointer at 14, and 4063 bytes stay
        // free.
        m_end -= int(row.size());
        p.replace(m_end, row.size(), row);
        put16(p, kDataHeader + 2 * m_rows, quint32(m_end));
        ++m_rows;
        m_free -= int(row.size()) + 2;
        put16(p, 2, quint32(m_free));
        put16(p, 12, quint32(m_rows));
        return quint32(m_current) << 8 | quint32(m_rows - 1);
    }
    const QList<int> &pages() const { return m_pages; }

private:
    void startPage()
    {
        m_current = m_file.newPage();
        m_pages << m_current;
        QByteArray &p = m_file.page(m_current);
        p[0] = 0x01;
        p[1] = 0x01;
        put32(p, 4, m_owner);
        m_rows = 0;
        m_end = kPage;
        m_free = kPage - kDataHeader;
        put16(p, 2, quint32(m_free));
    }

    File &m_file;
    quint32 m_owner;
    int m_current = -1;
    int m_rows = 0;
    int m_end = kPage;
    int m_free = 0;
    QList<int> m_pages;
};

// A usage map row: inline (type 0) when the pages lie within 512 of the
// first, else a list of map pages (type 1).
QByteArray usageMap(File &f, const QList<int> &pages)
{
    QByteArray map;
    // The pages must be in ascending order, as DataPages lists them, for the first and last to
    // give the span. An empty list becomes an inline map from page 0 with no bit set.
    const int first = pages.isEmpty() ? 0 : pages.first();
    const int last = pages.isEmpty() ? 0 : pages.last();
    if (last - first < kMapBytes * 8) {
        map.append('\0');
        append32(map, quint32(first));
        QByteArray bits(kMapBytes, '\0');
        // Bits count from the first page: pages 5 and 7 set bits 0 and 2. Pages of other tables in
        // between stay unset.
        for (int p : pages)
            bits[(p - first) / 8] = char(bits.at((p - first) / 8) | (1 << ((p - first) % 8)));
        return map + bits;
    }
    map.append('\1');
    QList<int> mapPages;
    for (int p : pages) {
        const int slot = p / kMapPageBits;
        // Makes map pages up to the slot wanted, including slots with no page of this table,
        // because a map page's place in the list tells which range it covers. Page 40000 falls in
        // slot 1, bit 7264.
        while (mapPages.size() <= slot) {
            const int m = f.newPage();
            f.page(m)[0] = 0x05;
            f.page(m)[1] = 0x01;
            mapPages << m;
        }
        QByteArray &mp = f.page(mapPages.at(slot));
        const int bit = p % kMapPageBits;
        mp[4 + bit / 8] = char(mp.at(4 + bit / 8) | (1 << (bit % 8)));
    }
    for (int m : mapPages)
        append32(map, quint32(m));
    return map;
}

// What is known of a table between the passes: the definition page from the start, the data pages
// once the rows are encoded, and the two map pointers (page << 8 | row) just before writeTdef.
struct TableOut
{
    Table table;
    bool system = false;
    int tdefPage = 0;
    QList<int> dataPages;
    quint32 usedMap = 0;
    quint32 freeMap = 0;
};

void writeTdef(File &f, const TableOut &t)
{
    const Layout l = layoutOf(t.table.columns);
    QByteArray &p = f.page(t.tdefPage);
    p[0] = 0x02;
    p[1] = 0x01;
    // The highest value used in an AutoNumber column; rows numbered 1 to 5 give a stored counter
    // of 6. Without such a column it stays 0.
    qint64 nextAuto = 0;
    for (int c = 0; c < t.table.columns.size(); ++c) {
        if (!t.table.columns.at(c).autoNumber)
            continue;
        for (const QVariantList &r : t.table.rows)
            nextAuto = std::max(nextAuto, r.value(c).toLongLong());
    }
    put32(p, 16, quint32(t.table.rows.size()));
    put32(p, 20, nextAuto ? quint32(nextAuto + 1) : 0);
    p[24] = nextAuto ? 1 : 0;
    p[40] = char(t.system ? 0x53 : 0x4e);
    const int n = int(t.table.columns.size());
    put16(p, 41, quint32(n));
    put16(p, 43, quint32(l.varCount));
    put16(p, 45, quint32(n));
    put32(p, 47, 0); // no indexes
    put32(p, 51, 0);
    put32(p, 55, t.usedMap);
    put32(p, 59, t.freeMap);
    QByteArray body;
    int varsSoFar = 0;
    for (int c = 0; c < n; ++c) {
        const Column &col = t.table.columns.at(c);
        QByteArray e(25, '\0');
        e[0] = char(typeCode(col.type));
        put16(e, 5, quint32(c));
        // A fixed column has no variable index and records how many variable columns precede it:
        // Long, Text, Double give 0, 0, 1.
        put16(e, 7, quint32(l.varIndex.at(c) >= 0 ? l.varIndex.at(c) : varsSoFar));
        put16(e, 9, quint32(c + 1));
        if (col.type == Type::Text || col.type == Type::Memo)
            put16(e, 11, 0x0409); // general sort order
        // An AutoNumber Long comes out as 0x05, a plain Text column as 0x02.
        e[15] = char((isFixed(col.type) ? 0x01 : 0x00) | (col.autoNumber ? 0x04 : 0x02));
        put16(e, 21, quint32(std::max(0, l.fixedOffset.at(c))));
        // A Boolean is declared one byte long although it takes none in the row; Memo and Ole
        // columns get 0.
        put16(e, 23, quint32(col.type == Type::Text ? 510 : isFixed(col.type) ? std::max(1, fixedSize(col.type)) : 0));
        if (l.varIndex.at(c) >= 0)
            ++varsSoFar;
        body += e;
    }
    // Names follow after all the 25-byte column entries, in the same order, each led by its length
    // in bytes.
    for (const Column &col : t.table.columns) {
        const QByteArray name = ucs2(col.name);
        append16(body, quint32(name.size()));
        body += name;
    }
    append16(body, 0xffff); // no per-column usage maps
    // The body starts at byte 63. For a single Long column "Id" it is 25 + 6 + 2 = 33 bytes, so 96
    // are used, 4000 are free and the length stored at 8 is 88.
    const int used = 63 + int(body.size());
    p.replace(63, body.size(), body);
    put16(p, 2, quint32(kPage - used));
    put32(p, 8, quint32(used - 8));
}

// The fields are set in plain and masked together at the end, so a new field belongs before the
// return.
QByteArray headerPage()
{
    QByteArray p(kPage, '\0');
    p.replace(0, 4, QByteArray::fromHex("00010000"));
    p.replace(4, 15, QByteArrayLiteral("Standard Jet DB"));
    p[0x14] = 0x01;
    put16(p, 0x3c, 1252);  // code page of the header (Jet 4 text is Unicode)
    put16(p, 0x6e, 0x0409); // general sort order
    return accessdb::unmaskHeader(p, accessdb::Format::Jet4); // the mask is its own inverse
}

} // namespace

// The error pointer must not be null: failures are written through it unchecked.
bool writeJet4(const QString &path, const QList<Table> &tables, QString *error)
{
    File f;
    f.newPage(); // 0: header
    const int maps = f.newPage(); // 1: usage maps of every table
    const int catalogue = f.newPage(); // 2: MSysObjects, where the library looks for it

    TableOut sys;
    sys.system = true;
    sys.tdefPage = catalogue;
    sys.table.name = QStringLiteral("MSysObjects");
    sys.table.columns = {{QStringLiteral("Id"), Type::Long},       {QStringLiteral("ParentId"), Type::Long},
                         {QStringLiteral("Name"), Type::Text},     {QStringLiteral("Type"), Type::Integer},
                         {QStringLiteral("DateCreate"), Type::DateTime}, {QStringLiteral("DateUpdate"), Type::DateTime},
                         {QStringLiteral("Flags"), Type::Long},    {QStringLiteral("LvProp"), Type::Ole}};
    QList<TableOut> out;
    for (const Table &t : tables) {
        TableOut o;
        o.table = t;
        // Only reserved here; writeTdef fills it once the usage maps have their places.
        o.tdefPage = f.newPage();
        const Layout l = layoutOf(t.columns);
        DataPages data(f, quint32(o.tdefPage));
        for (const QVariantList &cells : t.rows) {
            QByteArray row;
            if (!encodeRow(t.columns, l, cells, &row, error)) {
                *error = QStringLiteral("%1: %2").arg(t.name, *error);
                return false;
            }
            data.add(row);
        }
        o.dataPages = data.pages();
        out << o;
    }
    constexpr quint32 kTablesFolder = 0x0f000001;
    const QDateTime created(QDate(2003, 5, 1), QTime(9, 0), Qt::UTC);
    // The catalogue lists itself as well. An object's Id is the number of its definition page, so
    // these rows have to wait until the tables have theirs.
    sys.table.rows << QVariantList{catalogue, kTablesFolder, sys.table.name, 1, created, created, 0x80000002u};
    for (const TableOut &o : out)
        sys.table.rows << QVariantList{o.tdefPage, kTablesFolder, o.table.name, 1, created, created, 0};
    {
        const Layout l = layoutOf(sys.table.columns);
        DataPages data(f, quint32(catalogue));
        for (const QVariantList &cells : sys.table.rows) {
            QByteArray row;
            if (!encodeRow(sys.table.columns, l, cells, &row, error))
                return false;
            data.add(row);
        }
        sys.dataPages = data.pages();
    }
    out.prepend(sys);

    // Page 1 holds the usage maps as rows of a data page.
    QByteArray &mapPage = f.page(maps);
    mapPage[0] = 0x01;
    mapPage[1] = 0x01;
    int rows = 0;
    int end = kPage;
    auto addMapRow = [&](const QByteArray &row) {
        // Fetched on each call, because usageMap may have added pages since the last one.
        QByteArray &p = f.page(maps);
        end -= int(row.size());
        p.replace(end, row.size(), row);
        put16(p, kDataHeader + 2 * rows, quint32(end));
        ++rows;
        put16(p, 12, quint32(rows));
        put16(p, 2, quint32(end - kDataHeader - 2 * rows));
        return quint32(maps) << 8 | quint32(rows - 1);
    };
    QByteArray global;
    global.append('\0');
    append32(global, 0);
    global += QByteArray(kMapBytes, char(0xff));
    // Takes row 0, so the tables' maps begin at row 1. The catalogue stands first in the list and
    // gets rows 1 and 2, pointers 257 and 258.
    addMapRow(global);
    for (TableOut &o : out) {
        o.usedMap = addMapRow(usageMap(f, o.dataPages));
        o.freeMap = addMapRow(usageMap(f, {}));
        // An inline map takes 69 bytes and a 2-byte pointer, so 57 rows fit: the global one and
        // two each for 28 tables, the catalogue included. Checking after the rows are placed is
        // enough, as the pages are still only in memory.
        if (end - kDataHeader - 2 * rows < 0) {
            *error = QStringLiteral("too many tables for one page of usage maps");
            return false;
        }
        writeTdef(f, o);
    }
    f.page(0) = headerPage();

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    // Written in list order, which puts each page at its number times 4096, where the pointers
    // expect it.
    for (const QByteArray &p : f.pages()) {
        if (file.write(p) != p.size()) {
            *error = file.errorString();
            return false;
        }
    }
    // QFile buffers its output, so a write may fail only here; the flush brings that into the
    // result.
    return file.flush();
}

} // namespace jetwriter
