/*
 * Steps through a record set one record at a time, keeping the bound boxes and an optional grid on
 * the same record. Refresh builds the model and the filter over it, then reads the rows; a move
 * first writes the edits of the record it leaves and changes m_current when that write has
 * succeeded. m_current is a row of the filter, so it is mapped to a source row before m_records is
 * asked about it. Database work ends in a callback: m_busy refuses moves until then, and a
 * callback whose record set has been replaced meanwhile does nothing.
 */
#include "DataControl.h"

#include "data/Catalogue.h"
#include "db/Database.h"
#include "db/Session.h"
#include "map/MapCommands.h"
#include "platform/Shell.h"
#include "records/FieldDelegate.h"
#include "records/LiveRecordsFilter.h"
#include "records/RecordSetModel.h"

#include <QDataWidgetMapper>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QScopedValueRollback>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <optional>
#include <QStyle>
#include <QTableView>

namespace records {

namespace {

// Carries the outcome of a database job to its callback. A delete leaves conflict false; the write
// of edited fields may set it.
struct Written
{
    bool ok = false;
    QString why;
    bool conflict = false;
};

// Tells three outcomes apart: ok false is a failed read, ok with a row is the record found, and ok
// without a row means the record is gone.
struct Reread
{
    bool ok = false;
    std::optional<QSqlRecord> row;
};

QToolButton *navigationButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    // The buttons show arrows only: the caption is for the tip and for
    // screen readers.
    b->setToolTip(caption);
    b->setAccessibleName(caption);
    b->setAutoRaise(false);
    // A click on a button leaves the keyboard focus in the box being edited.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return b;
}
} // namespace

DataControl::DataControl(const QString &table, const QString &designedSelect, QWidget *parent)
    : QWidget(parent), m_table(table), m_designedSelect(designedSelect), m_recordSource(designedSelect)
{
    setObjectName(QStringLiteral("datPrimaryRS"));
    setFont(platform::songTiFont(9));

    m_first = navigationButton(this, QStringLiteral("cmdFirst"), QStringLiteral("第一条"));
    m_first->setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward));
    m_previous = navigationButton(this, QStringLiteral("cmdPrevious"), QStringLiteral("上一条"));
    m_previous->setArrowType(Qt::LeftArrow);
    m_next = navigationButton(this, QStringLiteral("cmdNext"), QStringLiteral("下一条"));
    m_next->setArrowType(Qt::RightArrow);
    m_last = navigationButton(this, QStringLiteral("cmdLast"), QStringLiteral("最后一条"));
    m_last->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
    m_caption = new QLabel(QStringLiteral(" "), this);
    m_caption->setObjectName(QStringLiteral("lblCaption"));
    m_caption->setAlignment(Qt::AlignCenter);

    auto *bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addWidget(m_first);
    bar->addWidget(m_previous);
    bar->addWidget(m_caption, 1);
    bar->addWidget(m_next);
    bar->addWidget(m_last);

    // The navigation bar never moves past either end: at the last record
    // "next" stays there, at the first "previous" does.
    connect(m_first, &QToolButton::clicked, this, [this] { userMove([this] { return MoveFirst(); }); });
    connect(m_previous, &QToolButton::clicked, this, [this] { userMove([this] { return MovePrevious(); }); });
    // With three records and m_current at 2, 3 < 3 fails and MoveLast keeps the last record.
    // MoveNext would go on to the state after the end, which program code may want but a click
    // must not reach.
    connect(m_next, &QToolButton::clicked, this, [this] {
        userMove([this] { return m_current + 1 < recordCount() ? MoveNext() : MoveLast(); });
    });
    connect(m_last, &QToolButton::clicked, this, [this] { userMove([this] { return MoveLast(); }); });

    m_mapper = new QDataWidgetMapper(this);
    m_mapper->setItemDelegate(new FieldDelegate(m_mapper));
    // The boxes' text goes into the record set only when the control
    // leaves the record or writes it.
    m_mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
}

DataControl::~DataControl()
{
    closeRecordset();
}

QString DataControl::Caption() const
{
    return m_caption->text();
}

void DataControl::setCaption(const QString &caption)
{
    m_caption->setText(caption);
}

// The box is merely noted here. Its mapping is made when Refresh has read the rows, because the
// column's position is known only then.
void DataControl::bindField(QLineEdit *box, const QString &column)
{
    m_fields.append({box, column});
}

void DataControl::bindGrid(QTableView *grid)
{
    m_grid = grid;
    attachGrid();
}

QAbstractItemModel *DataControl::rows() const
{
    return m_rows;
}

int DataControl::recordCount() const
{
    return m_rows ? m_rows->rowCount() : 0;
}

void DataControl::closeRecordset()
{
    // The filter goes before the model it reads from. Deleting the model also clears the QPointers
    // that running jobs hold, so their callbacks can tell that the record set was replaced.
    delete m_rows;
    m_rows = nullptr;
    delete m_records;
    m_records = nullptr;
    m_current = -1;
    m_resume = 0;
    m_atEnd = false;
}

void DataControl::setBusy(bool busy)
{
    m_busy = busy;
    for (QToolButton *b : {m_first, m_previous, m_next, m_last})
        b->setEnabled(!busy);
}

// Starts the reading and returns; until the rows are in, there is no current record. If another
// Refresh replaces the record set first, this call's done is not called.
void DataControl::Refresh(Done done)
{
    closeRecordset();
    m_records = new RecordSetModel(m_table, m_designedSelect, m_database, this);
    m_records->setRecordSource(m_recordSource);
    m_records->setBoundCondition(m_condition, m_params);
    m_rows = new LiveRecordsFilter(m_records, this);
    m_mapper->setModel(m_rows);
    attachGrid();
    leaveRecords(false);
    if (!m_database) {
        if (done)
            done(false, QStringLiteral("没有数据库连接"));
        return;
    }
    setBusy(true);
    // A QPointer rather than a plain pointer: a new model could be allocated at the old one's
    // address and pass for it.
    const QPointer<RecordSetModel> reading = m_records;
    m_records->open([this, reading, done = std::move(done)](bool ok, const QString &why) {
        if (reading != m_records)
            return; // refreshed again meanwhile
        setBusy(false);
        // Column positions may differ from the last reading, so the mapping is rebuilt by name. A
        // column absent from the record set gives -1 and its box stays unmapped.
        m_mapper->clearMapping();
        const QSqlRecord columns = m_records->record();
        for (const auto &[box, column] : std::as_const(m_fields)) {
            const int section = columns.indexOf(column);
            if (box && section >= 0)
                m_mapper->addMapping(box, section);
        }
        attachGrid();
        if (recordCount() > 0)
            setCurrent(0);
        else
            leaveRecords(false);
        // Emitted for an empty or failed reading too, and before done, so listeners have caught up
        // when done runs.
        Q_EMIT MoveComplete();
        if (done)
            done(ok, why);
    });
}

// Submits the boxes and fetches the current record as stored and as edited. False means there is
// nothing to write, and both outputs are then left untouched.
bool DataControl::takeEdits(QSqlRecord *before, QSqlRecord *after)
{
    if (!m_records || m_current < 0)
        return false;
    // The boxes show the current record only while there is one; after a
    // delete they still show the deleted record, which must not be written
    // into the row that took its place.
    if (m_mapper->currentIndex() == m_current)
        m_mapper->submit();
    // If the filter hides source row 0, filter row 0 is source row 1; using m_current directly
    // would address the wrong record.
    const int source = m_rows->mapToSource(m_rows->index(m_current, 0)).row();
    if (!m_records->isEdited(source))
        return false;
    *before = m_records->storedRecord(source);
    *after = m_records->record(source);
    return true;
}

// Gives the stored values, without edits that are not written yet.
QSqlRecord DataControl::currentRecord() const
{
    if (!m_records || m_current < 0)
        return {};
    return m_records->storedRecord(m_rows->mapToSource(m_rows->index(m_current, 0)).row());
}

void DataControl::currentStored(const QSqlRecord &values)
{
    if (!m_records || m_current < 0)
        return;
    m_records->setStored(m_rows->mapToSource(m_rows->index(m_current, 0)).row(), values);
}

// Writes the edits of the current record, if there are some. With nothing to write, done is called
// before this returns; otherwise it is called from the job's callback. It is called without a
// check, so it must not be empty.
void DataControl::writeCurrent(Done done)
{
    QSqlRecord before;
    QSqlRecord after;
    if (!takeEdits(&before, &after)) {
        done(true, {});
        return;
    }
    const data::Category *category = data::categoryByCaption(m_table);
    // Taken from the stored values, so an edit of 编号 itself does not change which record is meant.
    const QVariant number = before.value(QStringLiteral("编号"));
    setBusy(true);
    const QPointer<RecordSetModel> writing = m_records;
    // The first function works on copies and touches no member of the control; the second one
    // updates it.
    m_database->run<Written>(
        this,
        [category, number, before, after](db::Session &s) {
            Written w;
            w.ok = s.write(
                [&](QString *why) {
                    return map::writeRecordFields(s.connection(), *category, number, before, after, why, &w.conflict);
                },
                &w.why);
            return w;
        },
        [this, writing, after, done = std::move(done)](Written w) {
            if (writing != m_records)
                return;
            setBusy(false);
            // Moves were refused while busy, so m_current still names the record written. Its new
            // values become the stored ones, from which the next write starts.
            if (w.ok)
                currentStored(after);
            else if (w.conflict)
                showStoredRecord();
            // After a conflict the reread may still be running here, so done can find the control
            // busy again.
            done(w.ok, w.why);
        });
}

void DataControl::showStoredRecord()
{
    // The record as another clerk left it: read again, or gone.
    rereadCurrent();
}

void DataControl::UpdateBatch(Done done)
{
    writeCurrent(std::move(done));
}

// Fetches the current record from the database by its stored number and either refreshes it in
// place or drops its row when it no longer exists.
void DataControl::rereadCurrent()
{
    if (!m_records || m_current < 0)
        return;
    const int source = m_rows->mapToSource(m_rows->index(m_current, 0)).row();
    const QVariant number = m_records->storedRecord(source).value(QStringLiteral("编号"));
    // The text is appended directly, so the designed select must not bring a where or order clause
    // of its own. The condition of the record set is left out: a record that no longer meets it is
    // still found, not taken for deleted.
    const QString sql = m_designedSelect + QStringLiteral(" where ") +
                        m_database->dialect().quoted(QStringLiteral("编号")) + QStringLiteral(" = ?");
    setBusy(true);
    const QPointer<RecordSetModel> reading = m_records;
    m_database->run<Reread>(
        this,
        [sql, number](db::Session &s) {
            Reread r;
            QSqlQuery q(s.connection());
            r.ok = q.prepare(sql);
            q.addBindValue(number);
            r.ok = r.ok && q.exec();
            if (r.ok && q.next())
                r.row = q.record();
            return r;
        },
        [this, reading, source](Reread r) {
            if (reading != m_records)
                return;
            setBusy(false);
            // A failed read does not show that the record is gone, so its row stays.
            if (!r.ok)
                return;
            if (r.row) {
                // Setting the same index again makes the mapper refill the boxes, which replaces
                // the text typed there with the stored values.
                m_records->setStored(source, *r.row);
                if (m_current >= 0)
                    m_mapper->setCurrentIndex(m_current);
                return;
            }
            // Gone: the record after it takes its place, as after a delete.
            const int gone = m_current;
            {
                const QScopedValueRollback<bool> quiet(m_syncingGrid, true);
                m_records->forgetRow(source);
            }
            // With four records and row 3 gone, three remain and qMin(3, 2) selects row 2; with
            // row 1 gone, row 1 now holds its successor.
            if (recordCount() == 0)
                leaveRecords(false);
            else
                setCurrent(qMin(gone, recordCount() - 1));
            Q_EMIT MoveComplete();
        });
}

// Puts the boxes and the grid on a row the caller has checked. It writes nothing, so edits of the
// record being left must be written beforehand.
void DataControl::setCurrent(int row)
{
    m_current = row;
    m_atEnd = false;
    m_mapper->setCurrentIndex(row);
    syncGrid();
}

// Gives up the current record. atEnd is true when a move ran past the last record, and false when
// there is none to show.
void DataControl::leaveRecords(bool atEnd)
{
    m_current = -1;
    m_resume = 0;
    m_atEnd = atEnd;
    showNoRecord();
    syncGrid();
}

// Blanks the boxes without submitting them. The blanks reach no record, since takeEdits stops
// while m_current is -1.
void DataControl::showNoRecord()
{
    for (const auto &field : std::as_const(m_fields)) {
        if (field.first)
            field.first->setText(QString());
    }
}

// True means the move was accepted, not that it has arrived: the write may still fail, which is
// told by Error. False comes for a row out of range or while busy.
bool DataControl::moveTo(int row)
{
    if (row < 0 || row >= recordCount() || m_busy)
        return false;
    writeCurrent([this, row](bool ok, const QString &why) {
        if (!ok) {
            // The control stays on the record whose write failed. The grid may already have gone
            // to the clicked row, so it is brought back.
            m_lastError = why;
            syncGrid();
            Q_EMIT Error(why);
            return;
        }
        // Checked again because the rows may have become fewer while the write ran.
        if (row >= recordCount())
            return;
        setCurrent(row);
        Q_EMIT MoveComplete();
    });
    return true;
}

bool DataControl::MoveFirst()
{
    return recordCount() > 0 ? moveTo(0) : true;
}

bool DataControl::MovePrevious()
{
    // On the first record the target is clamped from -1 to 0, so its edits are still written and
    // MoveComplete still follows.
    return recordCount() > 0 ? moveTo(qMax(m_current - 1, 0)) : true;
}

bool DataControl::MoveNext()
{
    // After row 2 of five is deleted, m_current is -1 and m_resume is 2, where the former row 3
    // now lies. Counting on from m_current would jump to row 0.
    const int target = m_current >= 0 ? m_current + 1 : m_resume;
    if (target < recordCount())
        return moveTo(target);
    // moveTo tests this for itself, but the step past the end does not go through it.
    if (m_busy)
        return false;
    writeCurrent([this](bool ok, const QString &why) {
        if (!ok) {
            m_lastError = why;
            Q_EMIT Error(why);
            return;
        }
        leaveRecords(true);
        Q_EMIT MoveComplete();
    });
    return true;
}

// An empty record set has nothing to write, yet MoveComplete is emitted so that listeners update.
bool DataControl::MoveLast()
{
    if (recordCount() > 0)
        return moveTo(recordCount() - 1);
    leaveRecords(false);
    Q_EMIT MoveComplete();
    return true;
}

// Deletes the current record by its stored number and leaves no record current; the caller chooses
// where to go next. Like writeCurrent, it needs a done that can be called.
void DataControl::Delete(Done done)
{
    if (!m_records || m_current < 0) {
        done(false, QStringLiteral("没有当前记录"));
        return;
    }
    const int source = m_rows->mapToSource(m_rows->index(m_current, 0)).row();
    const QVariant number = m_records->storedRecord(source).value(QStringLiteral("编号"));
    const QString sql = QStringLiteral("delete from %1 where %2 = ?")
                            .arg(m_database->dialect().quoted(m_table), m_database->dialect().quoted(QStringLiteral("编号")));
    setBusy(true);
    const QPointer<RecordSetModel> deleting = m_records;
    m_database->run<Written>(
        this,
        [sql, number](db::Session &s) {
            Written w;
            w.ok = s.write(
                [&](QString *why) {
                    QSqlQuery q(s.connection());
                    if (!q.prepare(sql))
                        return s.failed(q, why);
                    q.addBindValue(number);
                    return q.exec() || s.failed(q, why);
                },
                &w.why);
            return w;
        },
        [this, deleting, done = std::move(done)](Written w) {
            if (deleting != m_records)
                return;
            // Busy ends and the row is dropped before done runs, so done can call MoveNext at once
            // and land on the record that followed.
            setBusy(false);
            if (w.ok)
                currentDeleted();
            done(w.ok, w.why);
        });
}

void DataControl::currentDeleted()
{
    if (!m_records || m_current < 0)
        return;
    const int deleted = m_current;
    // Mapped before the row is forgotten, as afterwards the same filter row stands for another
    // record or none.
    const int source = m_rows->mapToSource(m_rows->index(deleted, 0)).row();
    {
        // The grid moves its current row off the vanishing one by itself;
        // that is no move of the user's, and nothing may be written then.
        const QScopedValueRollback<bool> quiet(m_syncingGrid, true);
        m_records->forgetRow(source);
    }
    m_current = -1;
    m_resume = deleted; // the record after the deleted one has moved up
    m_atEnd = false;
}

void DataControl::userMove(const std::function<bool()> &move)
{
    // Refused at once only while busy: the grid goes back to the record.
    if (!move())
        syncGrid();
}

void DataControl::attachGrid()
{
    if (!m_grid)
        return;
    // setModel gives the view a new selection model without deleting the old one. Given the model
    // it already has, the view keeps its selection model, which the comparison then spares.
    QItemSelectionModel *old = m_grid->selectionModel();
    m_grid->setModel(m_rows);
    if (old && old != m_grid->selectionModel())
        old->deleteLater();
    // The view itself asks the rows to write their pending changes whenever
    // its current row changes; the boxes' own edits are carried in by the
    // move below.
    if (QItemSelectionModel *selection = m_grid->selectionModel()) {
        // Ignores changes made by syncGrid or by a vanishing row, a cleared selection, and the row
        // that is current already. What remains is a move by the user.
        connect(selection, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
            if (m_syncingGrid || !current.isValid() || current.row() == m_current)
                return;
            const int row = current.row();
            userMove([this, row] { return moveTo(row); });
        });
    }
    syncGrid();
}

void DataControl::syncGrid()
{
    if (!m_grid || !m_rows || !m_grid->selectionModel())
        return;
    // Without the flag, selecting the row below would come back as a user's move and start another
    // write.
    m_syncingGrid = true;
    QItemSelectionModel *selection = m_grid->selectionModel();
    if (m_current >= 0) {
        // Keeps the user's column when the row changes; with no current cell the column is -1 and
        // becomes 0.
        const int column = qMax(selection->currentIndex().column(), 0);
        const QModelIndex index = m_rows->index(m_current, column);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_grid->scrollTo(index);
    } else {
        selection->clear();
    }
    m_syncingGrid = false;
}

} // namespace records
