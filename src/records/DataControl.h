#pragma once
// datPrimaryRS: the data control of a record window. It owns the window's
// record set, read on the program's connection when its connection text is
// the program's (so that a rename or a delete writes the record and the map
// row in one transaction), on a connection of its own opened from the text
// otherwise; and it shows a navigation bar: first, previous, next and last
// record with a caption between them. The text boxes and the grid of the
// window are bound to it: the boxes show the current record and edit it,
// the grid lists the record set with its current row kept on the current
// record. Leaving a changed record writes it first.

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QAbstractItemModel;
class QDataWidgetMapper;
class QLineEdit;
class QTableView;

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
    // The connection the program's own connection text stands for here:
    // the map model's, so that a rename or delete of the record and its map
    // row is one transaction (unset: the program's connection).
    void setSharedConnection(QSqlDatabase db) { m_shared = std::move(db); }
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

    // Reaches the database the connection text names, runs the record
    // source and moves to the first record. False with the reason when the file or
    // the statement fails; the record set is empty then.
    bool Refresh(QString *error);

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

    // Moves write a changed record before they leave it; a write that the
    // database refuses keeps the current record and raises Error when the
    // move came from the navigation bar or the grid.
    bool MoveFirst();
    bool MovePrevious();
    bool MoveNext();
    bool MoveLast();
    bool moveTo(int row);

    // Writes every pending change of the record set. False with the reason.
    // A record another clerk changed since it was read is not written: the
    // control shows it as it is stored now (one they deleted leaves the
    // record set), and the reason says so.
    bool UpdateBatch(QString *error);
    // Reads the current record from the table again, as it is stored.
    void rereadCurrent();
    // Deletes the current record from the table. Until the next move there
    // is no current record; a following MoveNext goes to the record after
    // the deleted one. False with the reason.
    bool Delete(QString *error);

Q_SIGNALS:
    // The control has moved to a record (also to none).
    void MoveComplete();
    // A write refused during a move started by the user.
    void Error(const QString &description);

private:
    bool writeCurrent(QString *error);
    void showStoredRecord();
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

    QString m_connectionName;
    QSqlDatabase m_shared;
    QSqlDatabase m_db;
    bool m_ownConnection = false;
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
};

} // namespace records
