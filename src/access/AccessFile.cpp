#include "AccessFile.h"

#include "access/JetRows.h"

#include <QFileInfo>
#include <QStringDecoder>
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

// Pages through the library, which also undoes a Jet 4 file's page
// scrambling.
class LibraryPages final : public jet::PageSource
{
public:
    LibraryPages(MdbHandle *mdb, int pageSize, quint32 count) : m_mdb(mdb), m_pageSize(pageSize), m_count(count) {}
    bool page(quint32 number, QByteArray *page) override
    {
        if (number == 0 || number >= m_count || mdb_read_pg(m_mdb, number) != m_pageSize)
            return false;
        page->resize(m_pageSize);
        std::memcpy(page->data(), m_mdb->pg_buf, size_t(m_pageSize));
        return true;
    }
    quint32 pageCount() const override { return m_count; }

private:
    MdbHandle *m_mdb;
    int m_pageSize;
    quint32 m_count;
};

} // namespace

struct AccessFile::Impl
{
    MdbHandle *mdb = nullptr;
    Header header;
    jet::Format format;
    std::optional<QStringDecoder> jet3Text; // set for Jet 3 files
    std::unique_ptr<LibraryPages> pages;
    QList<Table> tables;
    QList<jet::TableDef> defs;

    ~Impl()
    {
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

    bool readDefinition(MdbCatalogEntry *entry, QString *error);
    bool catalogueWhole(QString *error);
};

// The catalogue is a table itself (MSysObjects): its pages must all be
// there, or tables may be missing from the list without a word.
bool AccessFile::Impl::catalogueWhole(QString *error)
{
    MdbCatalogEntry *objects = nullptr;
    for (unsigned i = 0; i < mdb->num_catalog && !objects; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && std::strcmp(entry->object_name, "MSysObjects") == 0)
            objects = entry;
    }
    if (!objects || !readDefinition(objects, error)) {
        *error = QStringLiteral("the file's list of tables cannot be read; the file is damaged");
        return false;
    }
    const jet::TableDef def = defs.takeLast();
    tables.removeLast();
    jet::TableRows rows(format, *pages, def);
    return rows.read([](const Row &, const QString &) { return true; }, error);
}

bool AccessFile::Impl::readDefinition(MdbCatalogEntry *entry, QString *error)
{
    const QString name = textOf(entry->object_name);
    MdbTableDef *def = mdb_read_table(entry);
    if (!def || !mdb_read_columns(def)) {
        if (def)
            mdb_free_tabledef(def);
        *error = QStringLiteral("the definition of table %1 cannot be read; the file is damaged").arg(name);
        return false;
    }
    jet::TableDef t;
    t.name = name;
    t.definitionPage = quint32(entry->table_pg);
    if (def->usage_map && def->map_sz > 0 && def->map_sz <= size_t(format.pageSize))
        t.usageMap = QByteArray(reinterpret_cast<const char *>(def->usage_map), qsizetype(def->map_sz));
    t.hasVariableColumns = def->num_var_cols > 0;
    t.recordedRows = def->num_rows;
    Table shown;
    shown.name = name;
    shown.rowCount = def->num_rows;
    for (unsigned c = 0; c < def->num_cols && def->columns && c < def->columns->len; ++c) {
        auto *col = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, c));
        jet::ColumnDef d;
        d.name = textOf(col->name);
        d.type = col->col_type;
        d.size = col->col_size;
        d.fixed = col->is_fixed;
        d.number = col->col_num;
        d.fixedOffset = col->fixed_offset;
        d.varIndex = int(col->var_col_num);
        // The library keeps a Decimal's scale where its name says precision.
        d.scale = qBound(0, col->col_prec, 38);
        const char *expression = mdb_col_get_prop(col, "Expression");
        if (expression && *expression) {
            d.calculated = true;
            const char *result = mdb_col_get_prop(col, "ResultType");
            d.resultType = result ? QByteArray(result).toInt() : 0;
        }
        t.columns << d;
        shown.columns << jet::describe(d);
    }
    mdb_free_tabledef(def);
    defs << t;
    tables << shown;
    return true;
}

AccessFile::AccessFile(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
AccessFile::~AccessFile() = default;

std::unique_ptr<AccessFile> AccessFile::open(const QString &path, const OpenOptions &options, QString *error)
{
    auto d = std::make_unique<Impl>();
    d->header = readHeader(path);
    if (const QString why = refusalOf(d->header); !why.isEmpty()) {
        *error = why;
        return nullptr;
    }
    const qint64 size = QFileInfo(path).size();
    if (size < 3 * d->header.pageSize || size % d->header.pageSize != 0) {
        *error = QStringLiteral("the file is cut short or damaged: %1 bytes is not a whole number of %2-byte pages")
                     .arg(size)
                     .arg(d->header.pageSize);
        return nullptr;
    }
    d->format.jet3 = d->header.format == Format::Jet3;
    d->format.pageSize = d->header.pageSize;
    if (d->format.jet3) {
        d->format.jet3Codec = codecForCodePage(options.codePage);
        if (d->format.jet3Codec.isEmpty()) {
            *error = QStringLiteral("unknown code page \"%1\"").arg(options.codePage);
            return nullptr;
        }
        d->jet3Text.emplace(d->format.jet3Codec.constData());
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
    d->pages = std::make_unique<LibraryPages>(d->mdb, d->header.pageSize, quint32(size / d->header.pageSize));
    if (!mdb_read_catalog(d->mdb, MDB_TABLE)) {
        *error = QStringLiteral("the file's list of tables cannot be read; the file is damaged");
        return nullptr;
    }
    if (!d->catalogueWhole(error))
        return nullptr;
    for (unsigned i = 0; i < d->mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(d->mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry) && !d->readDefinition(entry, error))
            return nullptr;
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

bool AccessFile::readRows(const QString &table, const RowFn &row, QString *error)
{
    for (qsizetype i = 0; i < d->tables.size(); ++i) {
        if (d->tables.at(i).name == table)
            return readRows(i, row, error);
    }
    *error = QStringLiteral("no table %1").arg(table);
    return false;
}

bool AccessFile::readRows(qsizetype table, const RowFn &row, QString *error)
{
    if (table < 0 || table >= d->defs.size()) {
        *error = QStringLiteral("no table number %1").arg(table);
        return false;
    }
    jet::TableRows rows(d->format, *d->pages, d->defs.at(table));
    return rows.read(row, error);
}

} // namespace accessdb
