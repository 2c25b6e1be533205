#pragma once
// datPrimaryRS: the data control of a record window. It owns the window's
// record set, read and written on the database's thread of the program
// (the map model's, so that a rename or a delete writes the record and the
// map row in one transaction); and it shows a navigation bar: first,
// previous, next and last record with a caption between them. The text
// boxes and the grid of the window are bound to it: the boxes show the
// current record and edit it, the grid lists the record set with its
// current row kept on the current record. Leaving a changed record writes
// it first: the move follows once the write is answered, and while a write
// or a read is under way the bar waits (busy()), the window answering.

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QAbstractItemModel;
class QDataWidgetMapper;
class QLineEdit;
class QTableView;

namespace db {
class Database;
}

namespace records {

class LiveRecordsFilter;
class RecordSetModel;

class DataControl : public QWidget
{
    Q_OBJECT
public:
    // `table` is the category table its record source reads; the record
    // source starts as `designedSelect`.
    DataControl(const QString &table, const QString &designedSelect, QWidget *parent = nullptr);
    ~DataControl() override;

    QString ConnectionString() const { return m_connectionString; }
    void setConnectionString(const QString &connString) { m_connectionString = connString; }
    // The database the record set is read and written on: the map model's,
    // so that a rename or delete of the record and its map row is one
    // transaction.
    void setDatabase(db::Database *database) { m_database = database; }
    QString RecordSource() const { return m_recordSource; }
    void setRecordSource(const QString &recordSource) { m_recordSource = recordSource; }
    // The condition the record source runs with: "<condition>" after the
    // designed select, its "?" bound to `params`. The record source keeps
    // the text it shows; a name is never read as part of a statement.
    void setBoundCondition(const QString &condition, const QVariantList &params)
    {
        m_condition = condition;
        m_params = params;
    }
    // The item reference: key, "|", index of the map item the window is for.
    QString Tag() const { return m_tag; }
    void setTag(const QString &tag) { m_tag = tag; }
    QString Caption() const;
    void setCaption(const QString &caption);

    // A text box that shows and edits the column of the current record.
    void bindField(QLineEdit *box, const QString &column);
    // The grid lists the record set; its current row follows the record.
    void bindGrid(QTableView *grid);

    // Runs the record source and moves to the first record; `done` says
    // how it went. When the statement fails the record set is empty.
    using Done = std::function<void(bool ok, const QString &why)>;
    void Refresh(Done done = {});
    // A read or a write is under way; the bar's moves wait for it.
    bool busy() const { return m_busy; }

    // The record set as the grid and the boxes see it (deleted records gone).
    QAbstractItemModel *rows() const;
    RecordSetModel *recordset() const { return m_records; }
    int recordCount() const;
    // The current record's row, or -1 when there is none (an empty record
    // set, or right after the current record was deleted).
    int currentRow() const { return m_current; }
    // Past the last record after MoveNext (the end-of-rows flag).
    bool atEnd() const { return m_atEnd; }
    // 1-based; 0 when there is no current record.
    int AbsolutePosition() const { return m_current + 1; }

    // Moves write a changed record before they leave it, and move when the
    // write is answered; a write that the database refuses keeps the
    // current record and raises Error. False when the control is busy.
    bool MoveFirst();
    bool MovePrevious();
    bool MoveNext();
    bool MoveLast();
    bool moveTo(int row);

    // Writes the current record's changes; `done` says how it went. A
    // record another clerk changed since it was read is not written: the
    // control shows it as it is stored now (one they deleted leaves the
    // record set), and the reason says so.
    void UpdateBatch(Done done);
    // What typing did to the current record, put into the record set: the
    // record as read (`before`) and as it is to be written (`after`).
    // False when there is no current record or nothing changed.
    bool takeEdits(QSqlRecord *before, QSqlRecord *after);
    // The current record was written as `values`.
    void currentStored(const QSqlRecord &values);
    // The current record as it was read (or last written); empty when
    // there is none.
    QSqlRecord currentRecord() const;
    // Reads the current record from the table again, as it is stored.
    void rereadCurrent();
    // Deletes the current record from the table; `done` says how it went.
    // Until the next move there is no current record; a following MoveNext
    // goes to the record after the deleted one.
    void Delete(Done done);
    // The current record's row went with its map item: the record set
    // forgets it as after Delete.
    void currentDeleted();

Q_SIGNALS:
    // The control has moved to a record (also to none).
    void MoveComplete();
    // A write refused during a move started by the user.
    void Error(const QString &description);

private:
    void writeCurrent(Done done);
    void showStoredRecord();
    void setBusy(bool busy);
    void setCurrent(int row);
    void leaveRecords(bool atEnd);
    void userMove(const std::function<bool()> &move);
    void showNoRecord();
    void closeRecordset();
    void attachGrid();
    void syncGrid();

    QString m_table;
    QString m_designedSelect;
    QString m_connectionString;
    QString m_recordSource;
    QString m_condition;
    QVariantList m_params;
    QString m_tag;

    QToolButton *m_first;
    QToolButton *m_previous;
    QToolButton *m_next;
    QToolButton *m_last;
    QLabel *m_caption;

    db::Database *m_database = nullptr;
    RecordSetModel *m_records = nullptr;
    LiveRecordsFilter *m_rows = nullptr;
    QDataWidgetMapper *m_mapper;
    QList<QPair<QPointer<QLineEdit>, QString>> m_fields;
    QPointer<QTableView> m_grid;
    int m_current = -1;
    int m_resume = 0; // where MoveNext goes when there is no current record
    bool m_atEnd = false;
    QString m_lastError;
    bool m_syncingGrid = false;
    bool m_busy = false;
};

} // namespace records
