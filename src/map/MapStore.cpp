/*
 * Runs the SQL that reads and changes the rows of tblMap over the connection of one db::Session.
 * readAll hands out the whole table with a mark of that moment; readNamed and readChangedSince
 * fetch later states by name or by change number, both through readRows. Row changes belong inside
 * the callback of write(), which makes the extras first when m_extras does not yet say they exist.
 * The updates, the move and the delete compare the stamp, and report a row that no longer matches
 * through `matched` or `gone`, not as a failure.
 */
#include "MapStore.h"

#include "db/Statement.h"

#include "data/MapItemId.h"
#include "data/SqlDialect.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "map/MapItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

namespace map {

namespace {

// True when the row still carries the stamp the model knows (or the model
// knows none: it read the row before the extras were made).
const QString kSameItem = QStringLiteral(" AND (CAST(:stamp AS BIGINT) IS NULL OR "
                                         "(SELECT Stamp FROM tblMapLive l WHERE l.CtlName = tblMap.CtlName) = :stamp)");

const QString kNoConnection = QStringLiteral("没有数据库连接");

// An unknown stamp is bound as a null that still has the 64-bit integer type, so the IS NULL
// branch of kSameItem holds and the CtlName alone decides.
QVariant stampValue(std::optional<qint64> stamp)
{
    return stamp ? QVariant(*stamp) : QVariant(QMetaType(QMetaType::LongLong));
}

// The index is not checked here: a negative or too large category would read outside the list.
const data::Category &categoryAt(int category)
{
    return data::categories()[size_t(category)];
}

} // namespace

MapStore::MapStore(db::Session &session) : m_session(session) {}

MapStore::~MapStore() = default;

QSqlDatabase MapStore::db() const
{
    return m_session.connection();
}

QSqlQuery &MapStore::prepared(const QString &sql)
{
    return m_session.prepared(sql);
}

bool MapStore::failed(const QSqlQuery &q, QString *why)
{
    return m_session.failed(q, why);
}

bool MapStore::failedWith(const QSqlError &error, QString *why)
{
    return m_session.failedWith(error, why);
}

// Only a positive answer is remembered. While the extras are missing each call asks the database
// again, so extras made by another connection are noticed later. A false return means the question
// failed, not that there are none.
bool MapStore::hasExtras(QString *error)
{
    const QSqlDatabase c = db();
    if (m_extras)
        return true;
    bool has = false;
    if (!db::hasMapExtras(c, &has, error))
        return false;
    m_extras = has;
    return true;
}

// The empty callback is enough, because write() makes the extras itself while m_extras is false.
bool MapStore::ensureExtras(QString *error)
{
    return hasExtras(error) && (m_extras || write([](QString *) { return true; }, error));
}

// Reads by position, so every statement run through here must select CtlName, change number,
// stamp, a value that is null when the row is gone, ItemName, Top, Left, in that order. Rows are
// appended, and those read before an error stay in `rows`.
bool MapStore::readRows(QSqlQuery &q, std::vector<StoredRow> *rows, QString *why)
{
    if (!q.exec())
        return failed(q, why);
    while (q.next()) {
        StoredRow row;
        row.ctlName = q.value(0).toString();
        row.seq = q.value(1).toLongLong();
        if (!q.value(2).isNull())
            row.stamp = q.value(2).toLongLong();
        row.exists = !q.value(3).isNull();
        row.name = q.value(4).toString();
        // Top comes before Left in the statement, but a point takes x first: column 6 is x and
        // column 5 is y.
        row.topLeft = QPointF(q.value(6).toDouble(), q.value(5).toDouble());
        rows->push_back(std::move(row));
    }
    // next() returns false both at the end of the rows and on an error, so only lastError() tells
    // a complete result from a broken one.
    const bool ok = !q.lastError().isValid() || failed(q, why);
    q.finish();
    return ok;
}

// `each` runs while the query is still being read, so a caller may already have received rows when
// this returns false and must then discard them. `error` is written without a null check.
bool MapStore::readAll(const std::function<void(StoredRow &&row)> &each, Moment *moment, QString *error)
{
    QSqlDatabase c = db();
    if (!c.isOpen()) {
        QString why;
        m_session.failedWith(c.lastError(), &why);
        *error = why.isEmpty() ? kNoConnection : why;
        return false;
    }
    *moment = Moment();
    if (!hasExtras(error))
        return false;
    moment->extras = m_extras;
    const bool onFile = !db::dialectOf(c).isServer();
    // The rows and what tells a later change are read at one moment, so
    // that a change made in between is read as a change later.
    const bool together = (onFile || moment->extras) && c.transaction();
    QSqlQuery q(c);
    q.setForwardOnly(true);
    const QString sql = moment->extras
                            ? QStringLiteral("Select m.*, l.Stamp From tblMap m Left Join tblMapLive l On l.CtlName = m.CtlName")
                            : QStringLiteral("Select * From tblMap");
    bool ok = q.exec(sql) || failed(q, error);
    if (ok) {
        // The columns are looked up by name because the statement selects all of tblMap, whose
        // column order is not fixed here. Without the extras there is no Stamp column, its index
        // is -1 and the stamp stays unknown.
        const QSqlRecord columns = q.record();
        const int ctlCol = columns.indexOf(QStringLiteral("CtlName"));
        const int nameCol = columns.indexOf(QStringLiteral("ItemName"));
        const int leftCol = columns.indexOf(QStringLiteral("Left"));
        const int topCol = columns.indexOf(QStringLiteral("Top"));
        const int stampCol = columns.indexOf(QStringLiteral("Stamp"));
        while (q.next()) {
            StoredRow row;
            row.ctlName = q.value(ctlCol).toString();
            row.exists = true;
            if (stampCol >= 0 && !q.value(stampCol).isNull())
                row.stamp = q.value(stampCol).toLongLong();
            row.name = q.value(nameCol).toString();
            row.topLeft = QPointF(q.value(leftCol).toDouble(), q.value(topCol).toDouble());
            each(std::move(row));
        }
        ok = !q.lastError().isValid() || failed(q, error);
    }
    q.finish();
    // The highest change number is read before the commit below, in the same transaction as the
    // rows. An empty tblMapLive gives 0 through coalesce, not a null.
    if (ok && moment->extras) {
        QSqlQuery seq(c);
        ok = (seq.exec(QStringLiteral("SELECT coalesce(max(Seq), 0) FROM tblMapLive")) && seq.next()) ||
             failed(seq, error);
        if (ok)
            moment->lastSeq = seq.value(0).toLongLong();
    }
    // Only a file has a data_version; for a server the value stays at the -1 set by Moment().
    if (ok && onFile)
        moment->dataVersion = dataVersion();
    if (together)
        c.commit();
    return ok;
}

bool MapStore::readNamed(const QStringList &ctlNames, std::vector<StoredRow> *rows, QString *error)
{
    if (!db().isOpen()) {
        QString why;
        m_session.failedWith(db().lastError(), &why);
        *error = why.isEmpty() ? kNoConnection : why;
        return false;
    }
    if (!hasExtras(error))
        return false;
    if (!m_extras) {
        // Without the extras a row tells nothing of a stamp: read them plainly.
        QSqlQuery q(db());
        q.setForwardOnly(true);
        // The select list imitates the order readRows expects: 0 as the change number, NULL as the
        // stamp, and CtlName a second time as the sign that the row exists.
        q.prepare(QStringLiteral("SELECT CtlName, 0, NULL, CtlName, ItemName, %1, %2 FROM tblMap WHERE CtlName = ?")
                      .arg(db::dialectOf(db()).keywordColumn(QStringLiteral("Top")),
                           db::dialectOf(db()).keywordColumn(QStringLiteral("Left"))));
        for (const QString &ctl : ctlNames) {
            q.addBindValue(ctl);
            std::vector<StoredRow> found;
            if (!readRows(q, &found, error))
                return false;
            // A name without a row still gives an entry, with `exists` false, so the caller learns
            // of the deletion. Asking for A and B when only A is stored gives two entries, the
            // second one marked as gone.
            if (found.empty()) {
                StoredRow gone;
                gone.ctlName = ctl;
                found.push_back(gone);
            }
            rows->insert(rows->end(), found.begin(), found.end());
        }
        return true;
    }
    // All names travel as one JSON array in a single parameter, so the statement text is the same
    // for one name or a thousand.
    QSqlQuery &q = prepared(db::dialectOf(db()).itemsNamedStatement());
    q.bindValue(QStringLiteral(":names"), QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ctlNames))
                                                                .toJson(QJsonDocument::Compact)));
    return readRows(q, rows, error);
}

bool MapStore::readChangedSince(qint64 seq, std::vector<StoredRow> *rows, QString *error)
{
    QSqlQuery &q = prepared(db::dialectOf(db()).itemsChangedSinceStatement());
    q.bindValue(QStringLiteral(":seq"), seq);
    return readRows(q, rows, error);
}

qint64 MapStore::dataVersion()
{
    QSqlQuery &q = prepared(QStringLiteral("PRAGMA data_version"));
    const qint64 version = q.exec() && q.next() ? q.value(0).toLongLong() : -1;
    q.finish();
    return version;
}

bool MapStore::retry(const std::function<bool(QString *why)> &attempt, QString *error)
{
    return m_session.retry(attempt, error);
}

bool MapStore::write(const std::function<bool(QString *why)> &writes, QString *error)
{
    // Fixed before the transaction starts, and m_extras is set only after it ends. If the callback
    // is run again after a failed try, it therefore makes the extras again, since the rollback
    // took them away.
    const bool making = !m_extras;
    const bool ok = m_session.write(
        [&](QString *why) {
            if (making) {
                QSqlError cause;
                QSqlDatabase c = db();
                if (!db::makeMapExtras(c, &cause))
                    return failedWith(cause, why);
            }
            return writes(why);
        },
        error);
    // What a refused transaction made is not there.
    if (making)
        m_extras = ok;
    return ok;
}

// Example for a key K: with n = 2 the range is K00 to K99. K100 sorts inside that range too, but
// the length condition keeps it out. With K9 and K12 stored, the pass for two digits finds 12 and
// the pass for one digit is never run; by plain text order K9 would have won.
bool MapStore::familyHighest(int category, int *highest, QString *why)
{
    // The family's names of one length, from the most digits down: within
    // one length the key orders them as their numbers, so the first found
    // is the highest (a name of odd digits, like a leading zero, is passed).
    const QString family = categoryAt(category).key;
    QSqlQuery &q = prepared(QStringLiteral("SELECT CtlName FROM tblMap WHERE length(CtlName) = :length "
                                           "AND CtlName BETWEEN :low AND :high ORDER BY CtlName DESC"));
    *highest = 0;
    const int digits = int(QString::number(data::kMaxIndex).size());
    for (int n = digits; n >= 1 && *highest == 0; --n) {
        q.bindValue(QStringLiteral(":length"), int(family.size()) + n);
        q.bindValue(QStringLiteral(":low"), family + QString(n, QLatin1Char('0')));
        q.bindValue(QStringLiteral(":high"), family + QString(n, QLatin1Char('9')));
        if (!q.exec())
            return failed(q, why);
        while (q.next()) {
            const auto key = ItemKey::fromCtlName(q.value(0).toString());
            // A name can have the right length and lie in the range without being a key of this
            // category; the next lower one is tried then.
            if (key && key->category == category) {
                *highest = key->index;
                break;
            }
        }
        // Leaving the loop at a hit sets no error, so this check fails only when reading itself
        // broke off.
        const bool ok = !q.lastError().isValid() || failed(q, why);
        q.finish();
        if (!ok)
            return false;
    }
    return true;
}

// Must run inside write(), so that the claimed row and its stamp are stored or dropped together
// with the rest of the caller's changes. `stored` and `stamp` are set only on success.
bool MapStore::insertNew(int category, int index, int atLeast, const QString &name, const QRectF &rect, int *stored,
                         qint64 *stamp, QString *why, Numbers numbers)
{
    // Going through float rounds the value to what single precision can hold: 1234.1 becomes
    // 1234.0999755859375. AsGiven passes the double on unchanged.
    const auto number = [numbers](double value) { return numbers == Numbers::Single ? double(float(value)) : value; };
    if (!m_insert) {
        // Made once: an import places many items one after another.
        const data::SqlDialect &d = db::dialectOf(db());
        m_insert = std::make_unique<db::Statement>(
            db(), QStringLiteral("INSERT INTO tblMap (CtlName, ItemName, %1, %2, Height, Width) "
                                 "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (CtlName) DO NOTHING")
                      .arg(d.keywordColumn(QStringLiteral("Top")), d.keywordColumn(QStringLiteral("Left"))));
    }
    db::Statement &insert = *m_insert;
    for (;;) {
        // Checked on every round, so it also stops an index raised below. kMaxIndex itself is
        // never given out.
        if (index >= data::kMaxIndex) {
            *why = QStringLiteral("%1已达到最多的数目, 不能再添加").arg(categoryAt(category).caption);
            return false;
        }
        const QString ctl = data::ctlName(categoryAt(category).key, index);
        insert.bind(0, ctl);
        insert.bind(1, name);
        insert.bind(2, number(rect.top()));
        insert.bind(3, number(rect.left()));
        insert.bind(4, number(rect.height()));
        insert.bind(5, number(rect.width()));
        if (!insert.exec())
            return failedWith(insert.error(), why);
        // A CtlName already taken is no error, because of ON CONFLICT DO NOTHING: the insert
        // succeeds with 0 changes and the transaction can go on.
        const bool claimed = insert.changes() > 0;
        if (claimed && !stamp) {
            *stored = index;
            return true;
        }
        if (claimed) {
            // The insert does not return the stamp; it is read from tblMapLive under the name just
            // claimed.
            QSqlQuery &q = prepared(QStringLiteral("SELECT Stamp FROM tblMapLive WHERE CtlName = :ctl"));
            q.bindValue(QStringLiteral(":ctl"), ctl);
            if (!q.exec() || !q.next())
                return failed(q, why);
            *stamp = q.value(0).toLongLong();
            q.finish();
            *stored = index;
            return true;
        }
        int highest = 0;
        if (!familyHighest(category, &highest, why))
            return false;
        // Example: index 5 is taken, the family's highest is 12 and atLeast is 8, so 13 is tried
        // next; with atLeast 20 it would be 20. The loop goes round again because another clerk
        // may take that one as well.
        index = qMax(highest + 1, atLeast);
    }
}

// The statement depends on the category, whose caption and name column go into its text. It
// answers with the name of the moved row; no answer means that no row matched, and `name` is then
// left as it was.
bool MapStore::moveRow(const QString &ctlName, std::optional<qint64> stamp, const QRectF &rect, int category, bool *gone,
                       QString *name, QString *why)
{
    const data::Category &c = categoryAt(category);
    QSqlQuery &q = prepared(db::dialectOf(db()).moveItemStatement(c.caption, c.nameColumn));
    q.bindValue(QStringLiteral(":ctl"), ctlName);
    q.bindValue(QStringLiteral(":stamp"), stampValue(stamp));
    q.bindValue(QStringLiteral(":top"), float(rect.top()));
    q.bindValue(QStringLiteral(":left"), float(rect.left()));
    q.bindValue(QStringLiteral(":height"), float(rect.height()));
    q.bindValue(QStringLiteral(":width"), float(rect.width()));
    if (!q.exec())
        return failed(q, why);
    *gone = !q.next();
    if (!*gone)
        *name = q.value(0).toString();
    // An error while fetching also leaves `gone` true, so the caller must look at the return value
    // before trusting `gone`.
    const bool ok = !q.lastError().isValid() || failed(q, why);
    q.finish();
    return ok;
}

// NOWAIT makes the call fail at once when another transaction holds the row, instead of waiting
// for it. A row that does not exist is no failure: nothing is locked and the result is true.
bool MapStore::lockRow(const QString &ctlName, QString *why)
{
    if (!db::dialectOf(db()).isServer())
        return true;
    QSqlQuery &q = prepared(QStringLiteral("SELECT CtlName FROM tblMap WHERE CtlName = :ctl FOR UPDATE NOWAIT"));
    q.bindValue(QStringLiteral(":ctl"), ctlName);
    const bool ok = q.exec() || failed(q, why);
    q.finish();
    return ok;
}

// True means that the statement ran. Zero affected rows is a normal outcome, seen only in
// `matched`, and usually means the row was deleted or carries another stamp.
bool MapStore::runOnRow(QSqlQuery &q, bool *matched, QString *why)
{
    if (!q.exec())
        return failed(q, why);
    *matched = q.numRowsAffected() > 0;
    q.finish();
    return true;
}

bool MapStore::renameRow(const QString &ctlName, std::optional<qint64> stamp, const QString &name, bool *matched,
                         QString *why)
{
    QSqlQuery &q = prepared(QStringLiteral("update tblMap set ItemName = :name where CtlName = :ctl") + kSameItem);
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":ctl"), ctlName);
    // The name :stamp stands twice in kSameItem and is bound once by name for both places.
    q.bindValue(QStringLiteral(":stamp"), stampValue(stamp));
    return runOnRow(q, matched, why);
}

// Height and Width are left untouched; only the name and the corner are written.
bool MapStore::writeRow(const QString &ctlName, std::optional<qint64> stamp, const QString &name,
                        const QPointF &topLeft, bool *matched, QString *why)
{
    const data::SqlDialect &d = db::dialectOf(db());
    QSqlQuery &q = prepared(QStringLiteral("update tblMap set ItemName = :name, %1 = :top, %2 = :left where CtlName = :ctl")
                                .arg(d.keywordColumn(QStringLiteral("Top")), d.keywordColumn(QStringLiteral("Left"))) +
                            kSameItem);
    q.bindValue(QStringLiteral(":name"), name);
    // Stored as the single-precision numbers the table holds.
    q.bindValue(QStringLiteral(":top"), float(topLeft.y()));
    q.bindValue(QStringLiteral(":left"), float(topLeft.x()));
    q.bindValue(QStringLiteral(":ctl"), ctlName);
    q.bindValue(QStringLiteral(":stamp"), stampValue(stamp));
    return runOnRow(q, matched, why);
}

bool MapStore::removeRow(const QString &ctlName, std::optional<qint64> stamp, bool *matched, QString *why)
{
    // The key is made by the program: it may stand in the statement.
    QSqlQuery q(db());
    if (!q.prepare(QStringLiteral("delete from tblMap  Where  CtlName='") + ctlName + QLatin1Char('\'') + kSameItem))
        return failed(q, why);
    q.bindValue(QStringLiteral(":stamp"), stampValue(stamp));
    return runOnRow(q, matched, why);
}

bool MapStore::lockName(const QString &table, const QString &name, QString *why)
{
    const QString sql = db::dialectOf(db()).lockNameStatement();
    // An empty text from the dialect means it has no such lock, which counts as success.
    if (sql.isEmpty())
        return true;
    QSqlQuery &q = prepared(sql);
    q.bindValue(QStringLiteral(":table"), table);
    q.bindValue(QStringLiteral(":name"), name);
    const bool ok = q.exec() || failed(q, why);
    q.finish();
    return ok;
}

// The lock comes first: without it two clerks could both find no record and both add one. If the
// lock fails, the lookup is skipped and `added` is not set.
bool MapStore::ensureRecord(int category, const QString &name, QString *why, bool *added)
{
    const data::Category &c = categoryAt(category);
    return lockName(c.caption, name, why) && EnsureCategoryRecord(db(), c.caption, c.nameColumn, name, why, added);
}

// Looks first and inserts only when nothing is found, so calling it again with the same name adds
// nothing. Table and column names cannot be bound as parameters and are quoted into the text; the
// item name is bound.
bool EnsureCategoryRecord(QSqlDatabase db, const QString &table, const QString &nameColumn, const QString &itemName,
                          QString *error, bool *added)
{
    if (added)
        *added = false;
    const data::SqlDialect &d = db::dialectOf(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok = q.prepare(QStringLiteral("select 1 from %1 where %2 = ?").arg(d.quoted(table), d.quoted(nameColumn)));
    if (ok) {
        q.addBindValue(itemName);
        ok = q.exec();
    }
    const bool present = ok && q.next();
    // The same query object is prepared again for the insert, so the lookup is closed first.
    q.finish();
    if (ok && !present) {
        ok = q.prepare(QStringLiteral("insert into %1 (%2) values (?)").arg(d.quoted(table), d.quoted(nameColumn)));
        if (ok) {
            q.addBindValue(itemName);
            ok = q.exec();
        }
        // Reached only when an insert was tried; for a record already present `added` keeps the
        // false set at the start.
        if (added)
            *added = ok;
    }
    if (!ok && error)
        *error = db::describeFailure(db, q.lastError());
    return ok;
}

} // namespace map
