#include "AccessFile.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QTimeZone>
#include <cmath>
#include <cstring>
#include <mdbtools.h>

namespace accessdb {
namespace {

// libmdb reads its text conversion from the environment when a file is
// opened. Jet 3 text is asked for as ISO-8859-1, which maps every byte to
// itself, so that the code page is decoded here, by a name the user gives.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

struct GFree
{
    void operator()(void *p) const { g_free(p); }
};
using GStr = std::unique_ptr<char, GFree>;

Kind kindOf(int mdbType)
{
    switch (mdbType) {
    case MDB_BOOL:
        return Kind::Boolean;
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX:
        return Kind::Integer;
    case MDB_MONEY:
        return Kind::Currency;
    case MDB_FLOAT:
        return Kind::Single;
    case MDB_DOUBLE:
        return Kind::Double;
    case MDB_DATETIME:
        return Kind::DateTime;
    case MDB_NUMERIC:
        return Kind::Decimal;
    case MDB_BINARY:
    case MDB_OLE:
        return Kind::Binary;
    default:
        return Kind::Text; // Text, Memo, GUID
    }
}

template <typename T>
T fixedAt(const unsigned char *buf, int start)
{
    T v;
    std::memcpy(&v, buf + start, sizeof v); // the files are little-endian, as are the machines we build for
    return v;
}

// Days since 1899-12-30; the fraction is the time of day, also before 1899.
QDateTime accessDate(double days)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    return epoch.addDays(qint64(whole)).addMSecs(std::llround(fraction * 86400000.0));
}

// The longest memo value the library hands over whole, in UTF-8 bytes.
constexpr size_t kBindSize = size_t(1) << 22;

} // namespace

struct AccessFile::Impl
{
    MdbHandle *mdb = nullptr;
    Header header;
    std::optional<QStringDecoder> jet3Text; // set for Jet 3 files
    QList<Table> tables;
    QList<MdbTableDef *> defs;
    bool cut = false; // a memo value came back as long as the library takes: it may be cut

    ~Impl()
    {
        for (MdbTableDef *t : defs)
            mdb_free_tabledef(t);
        if (mdb)
            mdb_close(mdb);
    }

    QString textOf(const char *utf8)
    {
        if (!utf8)
            return {};
        if (!jet3Text)
            return QString::fromUtf8(utf8);
        return jet3Text->decode(QString::fromUtf8(utf8).toLatin1());
    }

    QString stringAt(int start, int type, int size)
    {
        GStr s(mdb_col_to_string(mdb, mdb->pg_buf, start, type, size));
        if (type == MDB_MEMO && s && std::strlen(s.get()) >= kBindSize - 4)
            cut = true;
        return textOf(s.get());
    }

    Value valueOf(MdbColumn *col, bool isNull, int start, int size);
};

Value AccessFile::Impl::valueOf(MdbColumn *col, bool isNull, int start, int size)
{
    // A yes/no column keeps its value in the row's null mask.
    if (col->col_type == MDB_BOOL)
        return Value::boolean(!isNull);
    if (isNull)
        return {};
    const unsigned char *buf = mdb->pg_buf;
    switch (col->col_type) {
    case MDB_BYTE:
        return Value::integer(buf[start]);
    case MDB_INT:
        return Value::integer(fixedAt<qint16>(buf, start));
    case MDB_LONGINT:
    case MDB_COMPLEX:
        return Value::integer(fixedAt<qint32>(buf, start));
    case MDB_MONEY:
        return Value::currency(fixedAt<qint64>(buf, start));
    case MDB_FLOAT:
        return Value::single(fixedAt<float>(buf, start));
    case MDB_DOUBLE:
        return Value::real(fixedAt<double>(buf, start));
    case MDB_DATETIME:
        return Value::dateTime(accessDate(fixedAt<double>(buf, start)));
    case MDB_NUMERIC: {
        GStr s(mdb_numeric_to_string(mdb, start, col->col_scale, col->col_prec));
        return Value::decimal(QString::fromLatin1(s.get()));
    }
    case MDB_REPID: {
        GStr s(mdb_uuid_to_string(buf, start));
        return Value::text(QString::fromLatin1(s.get()));
    }
    case MDB_BINARY:
        return Value::binary(QByteArray(reinterpret_cast<const char *>(buf + start), size));
    case MDB_OLE: {
        size_t length = 0;
        void *data = mdb_ole_read_full(mdb, col, &length);
        const QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
        g_free(data);
        return Value::binary(bytes);
    }
    default: // Text and Memo
        return Value::text(stringAt(start, col->col_type, size));
    }
}

AccessFile::AccessFile(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
AccessFile::~AccessFile() = default;

std::unique_ptr<AccessFile> AccessFile::open(const QString &path, const OpenOptions &options, QString *error)
{
    auto d = std::make_unique<Impl>();
    d->header = readHeader(path);
    switch (d->header.format) {
    case Format::NotAccess:
        *error = QStringLiteral("not an Access database file");
        return nullptr;
    case Format::CompoundFile:
        *error = QStringLiteral("an OLE compound document: an Access 2007 or later file encrypted with a password, "
                                "or another Office file; it cannot be read");
        return nullptr;
    default:
        break;
    }
    const qint64 size = QFileInfo(path).size();
    if (size < 3 * d->header.pageSize || size % d->header.pageSize != 0) {
        *error = QStringLiteral("the file is cut short or damaged: %1 bytes is not a whole number of %2-byte pages")
                     .arg(size)
                     .arg(d->header.pageSize);
        return nullptr;
    }
    if (d->header.format == Format::Jet3) {
        const QByteArray codec = codecForCodePage(options.codePage);
        if (codec.isEmpty()) {
            *error = QStringLiteral("unknown code page \"%1\"").arg(options.codePage);
            return nullptr;
        }
        d->jet3Text.emplace(codec.constData());
    }
    {
        const ScopedEnv jet3("MDB_JET3_CHARSET", "ISO-8859-1");
        const ScopedEnv out("MDBICONV", "UTF-8");
        d->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    }
    if (!d->mdb) {
        *error = QStringLiteral("mdbtools cannot open the file");
        return nullptr;
    }
    mdb_set_bind_size(d->mdb, kBindSize);
    // Every object of the file is a row of MSysObjects: a list shorter than
    // its row count means pages of it were lost.
    // (Finding a table by name reads the list anew, of tables only.)
    MdbTableDef *objects = nullptr;
    unsigned listed = 0;
    if (mdb_read_catalog(d->mdb, MDB_ANY)) {
        listed = d->mdb->num_catalog;
        objects = mdb_read_table_by_name(d->mdb, const_cast<gchar *>("MSysObjects"), MDB_TABLE);
    }
    const bool whole = objects && objects->num_rows == listed;
    if (objects)
        mdb_free_tabledef(objects);
    if (!whole) {
        *error = QStringLiteral("the file's list of tables cannot be read whole; the file is damaged");
        return nullptr;
    }
    for (unsigned i = 0; i < d->mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(d->mdb->catalog, i));
        if (!mdb_is_user_table(entry))
            continue;
        const QString name = d->textOf(entry->object_name);
        MdbTableDef *def = mdb_read_table(entry);
        if (!def || !mdb_read_columns(def)) {
            if (def)
                mdb_free_tabledef(def);
            *error = QStringLiteral("the definition of table %1 cannot be read; the file is damaged").arg(name);
            return nullptr;
        }
        d->defs << def;
        Table t;
        t.name = name;
        t.rowCount = def->num_rows;
        for (unsigned c = 0; c < def->num_cols; ++c) {
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, c));
            t.columns << Column{d->textOf(col->name), kindOf(col->col_type)};
        }
        d->tables << t;
    }
    return std::unique_ptr<AccessFile>(new AccessFile(std::move(d)));
}

Format AccessFile::format() const
{
    return d->header.format;
}

bool AccessFile::passwordSet() const
{
    return d->header.passwordSet;
}

QList<Table> AccessFile::tables() const
{
    return d->tables;
}

bool AccessFile::readRows(const QString &table, const std::function<bool(const Row &)> &row, QString *error)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < d->tables.size() && index < 0; ++i) {
        if (d->tables.at(i).name == table)
            index = i;
    }
    if (index < 0) {
        *error = QStringLiteral("no table %1").arg(table);
        return false;
    }
    MdbTableDef *def = d->defs.at(index);
    MdbHandle *mdb = d->mdb;
    const unsigned columns = def->num_cols;
    std::vector<MdbField> fields(std::max<unsigned>(columns, 1) + 8);
    mdb_rewind_table(def);
    qint64 delivered = 0;
    Row values;
    while (mdb_fetch_row(def)) {
        values.fill(Value(), columns);
        // The fetch leaves the row's page in the buffer; taking the row apart
        // again gives each column's null flag, which the fetch keeps to itself.
        int start = 0;
        size_t size = 0;
        const bool plain = mdb->cur_pg == def->cur_phys_pg && mdb_find_row(mdb, int(def->cur_row) - 1, &start, &size) == 0 &&
                           (start & 0xc000) == 0;
        if (plain) {
            const int n = mdb_crack_row(def, start, size, fields.data());
            for (int f = 0; f < n; ++f) {
                const MdbField &field = fields[size_t(f)];
                if (field.colnum < 0 || unsigned(field.colnum) >= columns)
                    continue;
                auto *col = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, field.colnum));
                values[field.colnum] = d->valueOf(col, field.is_null, field.start, field.siz);
            }
        } else {
            // A row moved to another page: the fetch's own view of it, in which
            // an empty text and a null look alike.
            for (unsigned c = 0; c < columns; ++c) {
                auto *col = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, c));
                const bool isNull = col->col_type == MDB_BOOL ? col->cur_value_len != 0 : col->cur_value_len == 0;
                values[c] = d->valueOf(col, isNull, col->cur_value_start, col->cur_value_len);
            }
        }
        if (d->cut) {
            *error = QStringLiteral("table %1, row %2: a memo value is longer than %3 bytes and cannot be read whole")
                         .arg(table)
                         .arg(delivered + 1)
                         .arg(kBindSize);
            return false;
        }
        ++delivered;
        if (!row(values))
            return true;
    }
    if (delivered != qint64(def->num_rows)) {
        *error = QStringLiteral("table %1: the file records %2 rows but only %3 could be read; the file is damaged")
                     .arg(table)
                     .arg(def->num_rows)
                     .arg(delivered);
        return false;
    }
    return true;
}

} // namespace accessdb
