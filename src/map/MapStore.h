#pragma once
// The map's rows in the database, as one clerk's model reads and writes
// them on its connection, while other clerks write the same tables: every
// statement of the map model. It lives with the connection on the
// database's thread (db::Session::keep), and runs inside the jobs the
// model hands over.
//
// A row is known by its CtlName and its stamp (tblMapLive, see
// data::SqlDialect::mapExtrasStatements): a write of a row the model once
// read or created changes it only while it still carries the stamp the
// model knows, so a row another clerk made under the same CtlName is never
// written over.

#include "data/Catalogue.h"

#include <QHash>
#include <QRectF>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace db {
class Session;
class Statement;
}

namespace map {

// A row of tblMap as the model takes it, with its stamp; `exists` is
// false for a CtlName whose row is gone.
struct StoredRow
{
    QString ctlName;
    bool exists = false;
    std::optional<qint64> stamp; // not known: stored before the extras were made
    qint64 seq = 0;
    QString name;
    QPointF topLeft; // twips
};

class MapStore
{
public:
    explicit MapStore(db::Session &session);
    ~MapStore();

    QSqlDatabase db() const;

    // Every row of tblMap, with the stamps when the extras exist, read at one
    // moment with what tells a later change from them: the highest change
    // number (0 without the extras) and on the file its data_version.
    struct Moment
    {
        bool extras = false;
        qint64 lastSeq = 0;
        qint64 dataVersion = -1;
    };
    // Each row is handed over as it is read: a large map is not held twice.
    bool readAll(const std::function<void(StoredRow &&row)> &each, Moment *moment, QString *error);
    // The rows of these CtlNames, also of those whose row is gone.
    bool readNamed(const QStringList &ctlNames, std::vector<StoredRow> *rows, QString *error);
    // The rows changed since `seq` (the file), in the order of their changes.
    bool readChangedSince(qint64 seq, std::vector<StoredRow> *rows, QString *error);
    // Changes every time another connection commits to the file (SQLite's
    // data_version); -1 when it cannot be read.
    qint64 dataVersion();
    bool hasExtras(QString *error);
    // Makes the extras when the database lacks them (one write).
    bool ensureExtras(QString *error);

    // Runs `writes` in one write transaction (db::Session::write): all of
    // it is stored, or none. The extras are made first when the database
    // lacks them.
    bool write(const std::function<bool(QString *why)> &writes, QString *error);
    // The same tries for one statement outside a transaction.
    bool retry(const std::function<bool(QString *why)> &attempt, QString *error);

    // How a new row's place and size are stored: as the single-precision
    // numbers the map keeps of its items, or as given (an import keeps the
    // numbers of its file).
    enum class Numbers { Single, AsGiven };
    // Inside write(): a new item's row. Tries the CtlName of `category` and
    // `index`; when another clerk stored that one, the family's highest
    // stored index + 1 (at least `atLeast`), until one is free. Gives the
    // index and the stamp the row got (`stamp` may be null when it is not
    // wanted); false with the reason, also when
    // the family has no free index below the last.
    bool insertNew(int category, int index, int atLeast, const QString &name, const QRectF &rect, int *stored,
                   qint64 *stamp, QString *why, Numbers numbers = Numbers::Single);
    // The highest index of the category's CtlNames in tblMap (0 when it
    // has none), found through the key's index as a range, not a scan.
    bool familyHighest(int category, int *highest, QString *why);
    // Moves the item's row when it is still the item's. `gone` when it is
    // not (deleted, or another item's now); else `name` is the name it
    // carries. On the server this also adds the category record
    // (data::SqlDialect::movesWithRecord), on the file the caller does.
    bool moveRow(const QString &ctlName, std::optional<qint64> stamp, const QRectF &rect, int category, bool *gone,
                 QString *name, QString *why);
    // Takes the row for the rest of the transaction (the server; nothing
    // on the file, whose write lock is had already).
    bool lockRow(const QString &ctlName, QString *why);
    // The row's name, and deleting it, while it is still the item's;
    // `matched` is false when no row was.
    bool renameRow(const QString &ctlName, std::optional<qint64> stamp, const QString &name, bool *matched, QString *why);
    // The row's name and place, while it is still the item's.
    bool writeRow(const QString &ctlName, std::optional<qint64> stamp, const QString &name, const QPointF &topLeft,
                  bool *matched, QString *why);
    bool removeRow(const QString &ctlName, std::optional<qint64> stamp, bool *matched, QString *why);
    // Before a name's record is looked for and added (the server's lock).
    bool lockName(const QString &table, const QString &name, QString *why);
    // The category record of the item's name, as placement makes it;
    // `added` says whether there was none and one was made.
    bool ensureRecord(int category, const QString &name, QString *why, bool *added = nullptr);

    db::Session &session() { return m_session; }

private:
    QSqlQuery &prepared(const QString &sql);
    bool failed(const QSqlQuery &q, QString *why);
    // Runs a write of one row; `matched` says whether a row was written.
    bool runOnRow(QSqlQuery &q, bool *matched, QString *why);
    bool failedWith(const QSqlError &error, QString *why);
    bool readRows(QSqlQuery &q, std::vector<StoredRow> *rows, QString *why);

    db::Session &m_session;
    bool m_extras = false; // known to be there
    std::unique_ptr<db::Statement> m_insert;
};

// Makes sure the category table holds a record whose name column equals the
// item name (inside the caller's transaction, on `db`). False with the reason.
bool EnsureCategoryRecord(QSqlDatabase db, const QString &table, const QString &nameColumn, const QString &itemName,
                          QString *error, bool *added = nullptr);

} // namespace map
