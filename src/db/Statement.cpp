/*
 * Runs one SQL text many times by either of two routes, fixed in the constructor: straight through
 * SQLite when the driver hands out a sqlite3 handle, otherwise through a QSqlQuery. The other
 * methods branch on m_query, which is set only on the second route. Values are bound first, exec()
 * then takes the first step, and next() hands out that row before stepping further. The change
 * mark relies on the same handle lookup.
 */
#include "Statement.h"

#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

namespace db {

namespace {

sqlite3 *fileHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The type name is checked before the cast, because another driver's handle holds a different
    // pointer type. The handle stays the driver's and is not closed here.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

} // namespace

Statement::Statement(QSqlDatabase db, const QString &sql)
{
    m_connection = fileHandle(db);
    if (!m_connection) {
        m_query = std::make_unique<QSqlQuery>(db);
        m_prepared = m_query->prepare(sql);
        if (!m_prepared)
            m_error = m_query->lastError();
        return;
    }
    const QByteArray text = sql.toUtf8();
    const int code = sqlite3_prepare_v3(m_connection, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                        &m_statement, nullptr);
    // SQLite reports SQLITE_OK with a null statement for text that holds only blanks or a comment,
    // so both are checked.
    m_prepared = code == SQLITE_OK && m_statement;
    if (!m_prepared)
        fail(code);
}

Statement::~Statement()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
}

bool Statement::fail(int code)
{
    m_error = QSqlError(QStringLiteral("Unable to execute statement"), QString::fromUtf8(sqlite3_errmsg(m_connection)),
                        QSqlError::StatementError, QString::number(code));
    return false;
}

void Statement::bind(int at, QStringView text)
{
    if (m_query) {
        m_query->bindValue(at, text.toString());
        return;
    }
    // SQLite keeps its text as UTF-8 and would convert UTF-16 itself.
    const QByteArray bytes = text.toUtf8();
    // SQLite counts parameters from 1, so position 0 here is its 1. SQLITE_TRANSIENT makes it copy
    // the text, since bytes is gone on return.
    sqlite3_bind_text(m_statement, at + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int at, double value)
{
    if (m_query)
        m_query->bindValue(at, value);
    else
        sqlite3_bind_double(m_statement, at + 1, value);
}

void Statement::bind(int at, qint64 value)
{
    if (m_query)
        m_query->bindValue(at, value);
    else
        sqlite3_bind_int64(m_statement, at + 1, value);
}

void Statement::bindNull(int at)
{
    if (m_query)
        m_query->bindValue(at, QVariant(QMetaType(QMetaType::QString)));
    else
        sqlite3_bind_null(m_statement, at + 1);
}

bool Statement::exec()
{
    m_error = {};
    if (!m_prepared)
        return false;
    if (m_query) {
        if (!m_query->exec()) {
            m_error = m_query->lastError();
            return false;
        }
        m_changes = m_query->numRowsAffected();
        return true;
    }
    // A reset rewinds the statement but keeps its bindings, so a position not bound again runs
    // with its previous value.
    sqlite3_reset(m_statement);
    const int code = sqlite3_step(m_statement);
    m_row = code == SQLITE_ROW;
    m_done = code == SQLITE_DONE;
    if (!m_row && !m_done) {
        sqlite3_reset(m_statement);
        return fail(code);
    }
    m_changes = m_done ? sqlite3_changes(m_connection) : 0;
    if (m_done)
        sqlite3_reset(m_statement); // no read lock is held past the run
    return true;
}

bool Statement::next()
{
    if (m_query) {
        if (m_query->next())
            return true;
        if (m_query->lastError().isValid())
            m_error = m_query->lastError();
        return false;
    }
    // With two rows, exec() steps to the first, this call returns it without stepping, the second
    // call steps to the other, and the third meets SQLITE_DONE.
    if (m_row) {
        m_row = false; // the first row, stepped to by exec()
        return true;
    }
    // Stepping a statement that was reset would start the run again.
    if (m_done)
        return false;
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    // Set after a failure too, so that a further call ends here instead of running the statement
    // anew.
    m_done = true;
    sqlite3_reset(m_statement);
    return code == SQLITE_DONE ? false : fail(code);
}

qint64 Statement::int64At(int column) const
{
    return m_query ? m_query->value(column).toLongLong() : sqlite3_column_int64(m_statement, column);
}

double Statement::doubleAt(int column) const
{
    return m_query ? m_query->value(column).toDouble() : sqlite3_column_double(m_statement, column);
}

QString Statement::textAt(int column) const
{
    if (m_query)
        return m_query->value(column).toString();
    // The text is fetched before its length, as fetching may convert the value to UTF-8 and change
    // the byte count. NULL gives a null QString.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column)) : QString();
}

bool Statement::isNullAt(int column) const
{
    return m_query ? m_query->value(column).isNull() : sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

int Statement::changes() const
{
    return m_changes;
}

qint64 Statement::lastInsertId() const
{
    return m_query ? m_query->lastInsertId().toLongLong() : sqlite3_last_insert_rowid(m_connection);
}

ChangeMark changeMark(const QSqlDatabase &db)
{
    ChangeMark mark;
    sqlite3 *c = fileHandle(db);
    if (!c)
        return mark;
    sqlite3_stmt *q = nullptr;
    // If this fails, others stays -1 and the mark counts as unknown, even though own is filled in
    // below.
    if (sqlite3_prepare_v2(c, "PRAGMA data_version", -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
        mark.others = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    mark.own = sqlite3_total_changes64(c);
    return mark;
}

} // namespace db
