#include "DataControl.h"

#include "app/CityDatabase.h"
#include "app/clsCurrentDb.h"
#include "db/Connection.h"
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
#include <QSqlRecord>
#include <QStyle>
#include <QTableView>

namespace records {

namespace {
QString newConnectionName()
{
    static int made = 0;
    return QStringLiteral("datPrimaryRS-%1").arg(++made);
}

QToolButton *navigationButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    // The buttons show arrows only: the caption is for the tip and for
    // screen readers.
    b->setToolTip(caption);
    b->setAccessibleName(caption);
    b->setAutoRaise(false);
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return b;
}
} // namespace

DataControl::DataControl(const QString &table, const QString &designedSelect, QWidget *parent)
    : QWidget(parent), m_table(table), m_designedSelect(designedSelect), m_recordSource(designedSelect),
      m_connectionName(newConnectionName())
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
    // The models hold queries on the connection; they go before it does.
    delete m_rows;
    m_rows = nullptr;
    delete m_records;
    m_records = nullptr;
    m_db = QSqlDatabase();
    if (m_ownConnection)
        db::closeConnection(m_connectionName);
    m_ownConnection = false;
    m_current = -1;
    m_resume = 0;
    m_atEnd = false;
}

bool DataControl::Refresh(QString *error)
{
    closeRecordset();
    QString why;
    bool ok = true;
    clsCurrentDb *program = CurrentDb();
    if (program && m_connectionString == ConnString()) {
        m_db = m_shared.isValid() ? m_shared : program->connection();
    } else {
        ok = app::openCityConnection(m_connectionString, m_connectionName, &m_db, &why);
        m_ownConnection = ok;
    }
    if (ok) {
        m_records = new RecordSetModel(m_table, m_designedSelect, m_db, this);
        m_records->setRecordSource(m_recordSource);
        m_records->setBoundCondition(m_condition, m_params);
        ok = m_records->open();
        if (!ok)
            why = db::describeFailure(m_db, m_records->lastError());
        m_rows = new LiveRecordsFilter(m_records, this);
        m_mapper->setModel(m_rows);
        m_mapper->clearMapping();
        const QSqlRecord columns = m_records->record();
        for (const auto &[box, column] : std::as_const(m_fields)) {
            const int section = columns.indexOf(column);
            if (box && section >= 0)
                m_mapper->addMapping(box, section);
        }
    } else {
        m_db = QSqlDatabase(); // openCityConnection has already dropped the connection
    }
    attachGrid();
    if (recordCount() > 0)
        setCurrent(0);
    else
        leaveRecords(false);
    Q_EMIT MoveComplete();
    if (!ok && error)
        *error = why;
    return ok;
}

bool DataControl::writeCurrent(QString *error)
{
    if (!m_records)
        return true;
    // The boxes show the current record only while there is one; after a
    // delete they still show the deleted record, which must not be written
    // into the row that took its place.
    const bool ok = m_current >= 0 && m_mapper->currentIndex() == m_current ? m_mapper->submit() : m_records->submitAll();
    if (!ok && error)
        *error = db::describeFailure(m_db, m_records->lastError());
    if (!ok && m_records->conflict() != RecordSetModel::Conflict::None)
        showStoredRecord();
    return ok;
}

void DataControl::showStoredRecord()
{
    if (m_current < 0)
        return;
    const int source = m_rows->mapToSource(m_rows->index(m_current, 0)).row();
    if (m_records->conflict() == RecordSetModel::Conflict::Changed) {
        rereadCurrent();
        return;
    }
    // Gone: the record after it takes its place, as after a delete.
    const int gone = m_current;
    {
        const QScopedValueRollback<bool> quiet(m_syncingGrid, true);
        m_records->forgetRow(source);
    }
    if (recordCount() == 0)
        leaveRecords(false);
    else
        setCurrent(qMin(gone, recordCount() - 1));
    Q_EMIT MoveComplete();
}

bool DataControl::UpdateBatch(QString *error)
{
    return writeCurrent(error);
}

void DataControl::rereadCurrent()
{
    if (!m_records || m_current < 0)
        return;
    m_records->selectRow(m_rows->mapToSource(m_rows->index(m_current, 0)).row());
    m_mapper->setCurrentIndex(m_current);
}

void DataControl::setCurrent(int row)
{
    m_current = row;
    m_atEnd = false;
    m_mapper->setCurrentIndex(row);
    syncGrid();
}

void DataControl::leaveRecords(bool atEnd)
{
    m_current = -1;
    m_resume = 0;
    m_atEnd = atEnd;
    showNoRecord();
    syncGrid();
}

void DataControl::showNoRecord()
{
    for (const auto &field : std::as_const(m_fields)) {
        if (field.first)
            field.first->setText(QString());
    }
}

bool DataControl::moveTo(int row)
{
    if (row < 0 || row >= recordCount())
        return false;
    if (!writeCurrent(&m_lastError))
        return false;
    setCurrent(row);
    Q_EMIT MoveComplete();
    return true;
}

bool DataControl::MoveFirst()
{
    return recordCount() > 0 ? moveTo(0) : true;
}

bool DataControl::MovePrevious()
{
    return recordCount() > 0 ? moveTo(qMax(m_current - 1, 0)) : true;
}

bool DataControl::MoveNext()
{
    const int target = m_current >= 0 ? m_current + 1 : m_resume;
    if (target < recordCount())
        return moveTo(target);
    if (!writeCurrent(&m_lastError))
        return false;
    leaveRecords(true);
    Q_EMIT MoveComplete();
    return true;
}

bool DataControl::MoveLast()
{
    if (recordCount() > 0)
        return moveTo(recordCount() - 1);
    leaveRecords(false);
    Q_EMIT MoveComplete();
    return true;
}

bool DataControl::Delete(QString *error)
{
    if (!m_records || m_current < 0) {
        if (error)
            *error = QStringLiteral("没有当前记录");
        return false;
    }
    const int deleted = m_current;
    const int source = m_rows->mapToSource(m_rows->index(deleted, 0)).row();
    bool deletedOk = false;
    {
        // The grid moves its current row off the vanishing one by itself;
        // that is no move of the user's, and nothing may be written then.
        const QScopedValueRollback<bool> quiet(m_syncingGrid, true);
        deletedOk = m_records->deleteRecord(source);
    }
    if (!deletedOk) {
        if (error)
            *error = db::describeFailure(m_db, m_records->lastError());
        return false;
    }
    m_current = -1;
    m_resume = deleted; // the record after the deleted one has moved up
    m_atEnd = false;
    return true;
}

void DataControl::userMove(const std::function<bool()> &move)
{
    if (move())
        return;
    syncGrid();
    Q_EMIT Error(m_lastError);
}

void DataControl::attachGrid()
{
    if (!m_grid)
        return;
    QItemSelectionModel *old = m_grid->selectionModel();
    m_grid->setModel(m_rows);
    if (old && old != m_grid->selectionModel())
        old->deleteLater();
    // The view itself asks the rows to write their pending changes whenever
    // its current row changes; the boxes' own edits are carried in by the
    // move below.
    if (QItemSelectionModel *selection = m_grid->selectionModel()) {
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
    m_syncingGrid = true;
    QItemSelectionModel *selection = m_grid->selectionModel();
    if (m_current >= 0) {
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
