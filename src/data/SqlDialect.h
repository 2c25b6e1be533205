#pragma once
// What the two database engines write differently: the city database file
// (SQLite) and the office's database server (PostgreSQL). Every statement
// that differs between them is built here; a statement that both read the
// same way stays where it is used.
//
// On the server the names of the schema are stored the way PostgreSQL
// stores an unquoted name, folded to lower case (tblmap, ctlname), so that
// the program's statements find them whatever letter case they spell.

#include <QString>
#include <QStringList>

namespace data {

class SqlDialect
{
public:
    // Where the server announces changed CtlNames of tblMap.
    static constexpr const char *kMapChannel = "cityinfo_map";

    enum class Engine { File, Server };

    static const SqlDialect &file();
    static const SqlDialect &server();

    bool isServer() const { return m_engine == Engine::Server; }

    // A table or column name of the schema as a statement writes it:
    // [名称] on the file, "名称" on the server (folded as stored there).
    QString quoted(const QString &name) const;
    // A name quoted as it is spelled, as both engines read a double-quoted
    // name.
    static QString exactName(const QString &name);
    // A column whose name is a key word of the engine's SQL (Top, Left):
    // as it is on the file, which reads it as a name, quoted on the server.
    QString keywordColumn(const QString &name) const;

    // The column of a category table's record number, after its name: the
    // database supplies the number of every row inserted without one.
    QString recordNumberColumnType() const;
    // The statements that make the eleven tables and their indexes.
    QStringList createStatements() const;
    // A statement whose single column lists the tables of the database.
    QString tablesStatement() const;

    // The statement that makes a database on the server (its name taken as
    // it is spelled), for every text of the program, whatever the server's
    // own language settings are.
    QString createDatabaseStatement(const QString &name) const;

    // The statement that starts a transaction taking the write lock at
    // once; empty when the driver's own begin does that.
    QString beginWriteStatement() const;

    // The list of the distance window: names, identities and positions.
    QString distanceListStatement() const;

    // What an INSERT or UPDATE appends to give back the row's key; empty
    // on the file, where the new row's id is the last insert id and an
    // update keeps it.
    QString returningKey(const QStringList &key) const;

    // The statement that starts a read of several tables at one moment:
    // empty on the file, where the driver's own begin does that (a read
    // transaction keeps the file as it was at its first read); on the
    // server a repeatable read, where each statement of a transaction
    // would otherwise see the commits made before it.
    QString beginSnapshotStatement() const;

    // A test of `column` (as statements write it) for the bound text,
    // literally: instr() on the file, strpos() on the server.
    QString holdsText(const QString &column) const;
    // A test of `column` for a bound LIKE pattern with '\' as its escape,
    // the letters A-Z matching either case and every other character only
    // itself: SQLite's LIKE folds just those; on the server ILIKE in the C
    // collation, whatever language settings the database was made with.
    QString matchesFolded(const QString &column) const;

    // `left IS right` on the file, `left IS NOT DISTINCT FROM right` on the
    // server: true when both are equal or both are null.
    QString sameValue(const QString &left, const QString &right) const;

    // -- What several clerks need of the map (schema extras) --
    //
    // tblMapLive holds one row for every CtlName ever stored in tblMap: the
    // number its row got when it was created (Stamp), which tells one item
    // from a later item of the same CtlName, and on the file the number of
    // the row's last change (Seq), counted across the table, so that a
    // clerk reads only what changed since the number it last saw. Triggers
    // on tblMap keep it for every writer; on the server they also announce
    // every changed CtlName on kMapChannel. Rows stored before the extras
    // existed get stamps below zero and Seq 0.
    //
    // The statements that make them, in the caller's transaction; each may
    // run again on a database that has them.
    QStringList mapExtrasStatements() const;
    // One row whose first column is not zero when the database has them.
    QString mapExtrasPresentStatement() const;

    // The transaction of a map write. On the file it takes the write lock
    // at once (a wait for it is SQLite's); on the server a wait for a row
    // another clerk holds gives up after kLockSliceMs, so that the caller
    // can let the window paint and try again.
    QString beginMapWriteStatement() const;
    static constexpr int kLockSliceMs = 200;

    // Moves a stored item: binds :ctl, :stamp (null when not known), :top,
    // :left, :height, :width, and gives back the row's ItemName when the
    // row is still the item's (the same CtlName and stamp), no row
    // otherwise. On the server the same statement also adds the record of
    // that name to the category table when none has it (movesWithRecord),
    // and does not wait for a row another clerk holds: it fails at once
    // with the lock's SQLSTATE.
    QString moveItemStatement(const QString &table, const QString &nameColumn) const;
    bool movesWithRecord() const { return isServer(); }

    // Before a new name's record is looked for: on the server the name is
    // locked for the rest of the transaction (binds :table and :name), so
    // two clerks cannot both find it missing and add it twice; empty on
    // the file, where the write lock does that.
    QString lockNameStatement() const;

    // The rows of tblMapLive and tblMap of the CtlNames in the JSON array
    // bound to :names: CtlName, Seq, Stamp, then the map row's CtlName
    // (null when it is gone), ItemName, Top, Left.
    QString itemsNamedStatement() const;
    // The same columns for every CtlName whose Seq is above :seq, by Seq
    // (the file: the server announces its changes instead).
    QString itemsChangedSinceStatement() const;

private:
    explicit SqlDialect(Engine engine) : m_engine(engine) {}
    Engine m_engine;
};

} // namespace data
