/*
 * Loads the whole answer of a statement into memory, where the caller walks, filters and changes
 * it. For a single-table SELECT, open() asks for the row's key columns in front of the statement's
 * own and splits them off into Row::key. Moves and setFilter() work on m_visible, a list of
 * indexes into m_rows. setField() and addNew() touch memory only; update() then writes the current
 * row, as an INSERT while its key is empty and as an UPDATE by key afterwards.
 */
#include "Recordset.h"

#include "app/CityDatabase.h"
#include "data/SqlDialect.h"
#include "db/Connection.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The table of a single-table SELECT as the statement spells it, or empty.
QString singleTableOf(const QString &sql)
{
    // Only WHERE or ORDER BY may follow the table: "SELECT a FROM t WHERE a=1" gives t, while a
    // join, a comma or an alias after the table gives no match, and so a result set that cannot be
    // changed.
    static const QRegularExpression from(
        QStringLiteral(R"(^\s*select\s.+?\sfrom\s+(\[[^\]]+\]|"[^"]+"|[^\s,;()\[\]"]+)\s*(?:where\s.*|order\s+by\s.*)?$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = from.match(sql);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString keyAlias(int i)
{
    return QStringLiteral("__cityinfo_key%1").arg(i);
}

// The row's key columns first, under names of their own.
QString withKey(const QString &sql, const QStringList &key)
{
    static const QRegularExpression select(QStringLiteral(R"(^\s*select\s)"), QRegularExpression::CaseInsensitiveOption);
    QString columns;
    for (int i = 0; i < key.size(); ++i)
        columns += QStringLiteral("%1 AS %2, ").arg(key[i], keyAlias(i));
    QString out = sql;
    // With the key columns a and b, "SELECT name FROM t" becomes "SELECT a AS __cityinfo_key0, b
    // AS __cityinfo_key1, name FROM t". A key is only looked up after singleTableOf() has matched,
    // so the statement is known to begin with SELECT.
    out.insert(select.match(out).capturedEnd(), columns);
    return out;
}

// Values are bound by position, so params must stand in the order of the statement's question
// marks.
bool bindAndRun(QSqlQuery &q, const QVariantList &params)
{
    for (const QVariant &p : params)
        q.addBindValue(p);
    return q.exec();
}

bool runQuery(QSqlQuery &q, const QString &sql, const QVariantList &params)
{
    // Forward-only has to be set before the query runs to take effect.
    q.setForwardOnly(true);
    return q.prepare(sql) && bindAndRun(q, params);
}

// A table read through a view, or one stored without row ids, has no rowid
// column: the statement cannot even be prepared with it.
bool lacksRowid(const QSqlError &error)
{
    return error.databaseText().contains(QStringLiteral("rowid"), Qt::CaseInsensitive);
}

} // namespace

Recordset::Recordset(QSqlDatabase db) : m_db(std::move(db)) {}

bool Recordset::fail(const QString &why) const
{
    m_error = why;
    return false;
}

bool Recordset::fail(const QSqlError &error) const
{
    return fail(db::describeFailure(m_db, error));
}

bool Recordset::open(const QString &sql, const QVariantList &params)
{
    // Closing first means that each early return below leaves the set closed and without rows.
    close();
    // Only open() clears the error. Later calls that succeed leave an older text standing, so
    // lastError() alone does not tell whether a call failed.
    m_error.clear();
    const data::SqlDialect &dialect = db::dialectOf(m_db);
    m_table = singleTableOf(sql);
    m_key = m_table.isEmpty() ? QStringList() : db::rowKey(m_db, m_table);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // The statement runs once. Only one that cannot carry the row's key is
    // prepared again without it (and then cannot be changed); a refusal
    // when it runs, such as another user's lock, is the answer.
    bool keyed = !m_key.isEmpty() && q.prepare(withKey(sql, m_key));
    if (!keyed && !m_key.isEmpty() && (dialect.isServer() || !lacksRowid(q.lastError())))
        return fail(q.lastError());
    if (!keyed) {
        // An empty m_table is what makes addNew() and update() refuse, and an empty m_key makes
        // the split below start at column 0.
        m_table.clear();
        m_key.clear();
        q = QSqlQuery(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return fail(q.lastError());
    }
    if (!bindAndRun(q, params))
        return fail(q.lastError());
    const QSqlRecord rec = q.record();
    // With one key column, "SELECT name, size" comes back as three columns: 0 goes to the key, 1
    // and 2 to names and values. Positions seen by callers therefore never count the key.
    const int first = int(m_key.size());
    for (int i = first; i < rec.count(); ++i)
        m_names << rec.fieldName(i);
    while (q.next()) {
        Row row;
        row.values.reserve(m_names.size());
        for (int i = first; i < rec.count(); ++i)
            row.values << q.value(i);
        for (int i = 0; i < first; ++i)
            row.key << q.value(i);
        row.changed.fill(false, m_names.size());
        m_rows.push_back(std::move(row));
    }
    m_visible.resize(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_visible[i] = int(i);
    m_pos = 0;
    m_open = true;
    return true;
}

void Recordset::close()
{
    m_open = false;
    m_names.clear();
    m_rows.clear();
    m_visible.clear();
    m_pos = 0;
}

bool Recordset::eof() const
{
    return m_visible.empty() || m_pos >= int(m_visible.size());
}

bool Recordset::bof() const
{
    return m_visible.empty() || m_pos < 0;
}

int Recordset::absolutePosition() const
{
    return (eof() || bof()) ? 0 : m_pos + 1;
}

void Recordset::moveFirst()
{
    m_pos = 0;
}

void Recordset::moveNext()
{
    // Stops one past the last visible row, where eof() is true: with 3 rows m_pos goes no higher
    // than 3.
    if (m_pos < int(m_visible.size()))
        ++m_pos;
}

void Recordset::moveLast()
{
    m_pos = m_visible.empty() ? 0 : int(m_visible.size()) - 1;
}

int Recordset::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const Recordset::Row *Recordset::current() const
{
    if (!m_open || eof() || bof())
        return nullptr;
    // With m_visible {2, 5} and m_pos 1 the current row is m_rows[5]. The pointer holds only until
    // m_rows grows or is cleared, as in addNew() and close().
    return &m_rows[size_t(m_visible[size_t(m_pos)])];
}

Recordset::Row *Recordset::current()
{
    // Shares the checks of the const overload; the cast only takes back the const added here.
    return const_cast<Row *>(static_cast<const Recordset *>(this)->current());
}

QVariant Recordset::field(const QString &name) const
{
    return field(fieldIndex(name));
}

QVariant Recordset::field(int position) const
{
    const Row *row = current();
    if (!row) {
        fail(QStringLiteral("no current row"));
        return {};
    }
    if (position < 0 || position >= row->values.size()) {
        fail(QStringLiteral("no such column"));
        return {};
    }
    return row->values[position];
}

bool Recordset::setField(const QString &name, const QVariant &value)
{
    Row *row = current();
    const int c = fieldIndex(name);
    if (!row)
        return fail(QStringLiteral("no current row"));
    if (c < 0)
        return fail(QStringLiteral("no such column: %1").arg(name));
    // Assigning the value a field holds already changes nothing to write.
    if (row->values[c].typeId() == value.typeId() && row->values[c] == value)
        return true;
    // Kept in memory until update(); moving to another row neither writes nor drops it.
    row->values[c] = value;
    row->changed[c] = true;
    return true;
}

bool Recordset::addNew()
{
    if (!m_open)
        return fail(QStringLiteral("the result set is closed"));
    if (m_table.isEmpty())
        return fail(QStringLiteral("the result set cannot be changed"));
    Row row;
    row.values.resize(m_names.size());
    row.changed.fill(false, m_names.size());
    m_rows.push_back(std::move(row));
    // The new row is shown whatever the filter, so that it can be the current one at once; a later
    // setFilter() tests it like the others.
    m_visible.push_back(int(m_rows.size()) - 1);
    m_pos = int(m_visible.size()) - 1;
    return true;
}

bool Recordset::update()
{
    Row *row = current();
    if (!row)
        return fail(QStringLiteral("no current row"));
    if (m_table.isEmpty())
        return fail(QStringLiteral("the result set cannot be changed"));
    // Only assigned fields are written, so an UPDATE leaves what others have stored in the
    // remaining columns alone.
    QStringList columns;
    QVariantList values;
    for (int i = 0; i < m_names.size(); ++i) {
        if (row->changed[i]) {
            columns << data::SqlDialect::exactName(m_names[i]);
            values << row->values[i];
        }
    }
    QSqlQuery q(m_db);
    QString sql;
    const bool inserting = row->key.isEmpty();
    if (inserting) {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        sql = columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table)
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(m_table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    } else {
        // Nothing was assigned to a stored row, which counts as success without a query.
        if (columns.isEmpty())
            return true;
        QStringList sets;
        for (const QString &c : columns)
            sets << c + QStringLiteral(" = ?");
        QStringList where;
        for (const QString &k : std::as_const(m_key))
            where << k + QStringLiteral(" = ?");
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                  .arg(m_table, sets.join(QLatin1Char(',')), where.join(QStringLiteral(" AND ")));
        // The key values go last because the marks of WHERE follow those of SET: "SET a = ?,b = ?
        // WHERE k = ?" takes a, b, k.
        values << row->key;
    }
    const QString returning = db::dialectOf(m_db).returningKey(m_key);
    if (!runQuery(q, sql + returning, values))
        return fail(q.lastError());
    if (!returning.isEmpty()) {
        // The key as stored now: given by the database to a new row, or
        // changed with the row's own columns.
        if (!q.next())
            return fail(QStringLiteral("the row no longer exists"));
        // A later update() must find the row by this key, not by the one it was loaded with.
        row->key.clear();
        for (int i = 0; i < m_key.size(); ++i)
            row->key << q.value(i);
        // Read to its end: the server's driver keeps a connection whose
        // answer is not read through busy, and hears no announcement then.
        while (q.next()) {
        }
    } else if (inserting) {
        // Once the row has a key, the next update() changes it instead of inserting it a second
        // time.
        row->key = {q.lastInsertId()};
    } else if (q.numRowsAffected() == 0) {
        return fail(QStringLiteral("the row no longer exists"));
    }
    // Reached only on success: after a failure the marks stay, and a repeated update() writes the
    // same fields again.
    row->changed.fill(false);
    return true;
}

void Recordset::setFilter(const QString &columnName, const QString &text, Qt::CaseSensitivity cs)
{
    m_visible.clear();
    const int c = fieldIndex(columnName);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Tests all loaded rows, not just those visible now: "Oak", "Elm", "Oat" with the text
        // "Oa" give {0, 2}. An unknown column with a text hides every row.
        if (text.isEmpty() || (c >= 0 && m_rows[i].values[c].toString().contains(text, cs)))
            m_visible.push_back(int(i));
    }
    m_pos = 0;
}
