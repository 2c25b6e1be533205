#include "MapHistory.h"

#include "app/CityDatabase.h"
#include "data/Catalogue.h"
#include "data/SqlDialect.h"
#include "db/Connection.h"
#include "platform/Prompt.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QStringList>

namespace map {

namespace {

const QString kNumber = QStringLiteral("编号");

const data::Category &categoryOf(const ItemKey &key)
{
    return data::categories()[size_t(key.category)];
}

// A step over its own command: the history does the work before it moves
// the stack's index, so undo() and redo() have nothing left to do (and the
// first redo, on push, is the action itself, already done).
class ItemStep : public QUndoCommand
{
public:
    explicit ItemStep(const MapHistory::Step &step) : m_step(step)
    {
        const auto &state = step.after ? step.after : step.before;
        const QString name = state ? state->name : step.key.ctlName();
        static const char *const verbs[] = {"放置", "移动", "改名", "删除"};
        setText(QString::fromUtf8(verbs[int(step.kind)]) + name);
    }
    void undo() override {}
    void redo() override {}
    MapHistory::Step &step() { return m_step; }

private:
    MapHistory::Step m_step;
};

ItemStep *stepAt(const QUndoStack &stack, int index)
{
    // The stack hands out its commands as const; they are ours.
    return static_cast<ItemStep *>(const_cast<QUndoCommand *>(stack.command(index)));
}

// The records are read and written on the map model's connection, in the
// transaction of the step's row.

// The category record of the 编号, every column; nullopt when there is none.
// `ok` turns false when it cannot be read.
std::optional<QSqlRecord> readRecord(const QSqlDatabase &db, const data::Category &c, const QVariant &number, bool *ok,
                                     QString *why = nullptr)
{
    QSqlQuery q(db);
    const data::SqlDialect &d = db::dialectOf(db);
    if (!q.prepare(QStringLiteral("select * from %1 where %2 = ?").arg(d.quoted(c.caption), d.quoted(kNumber)))) {
        *ok = false;
    } else {
        q.addBindValue(number);
        *ok = q.exec();
    }
    if (!*ok) {
        if (why)
            *why = db::describeFailure(db, q.lastError());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return q.record();
}

QString nameIn(const data::Category &c, const QSqlRecord &record)
{
    const int column = record.indexOf(c.nameColumn);
    return column < 0 ? QString() : record.value(column).toString();
}

// The 编号 of the newest record of the category named `name`; invalid
// when there is none.
QVariant newestNamed(const QSqlDatabase &db, const data::Category &c, const QString &name, bool *ok, QString *why)
{
    QSqlQuery q(db);
    const data::SqlDialect &d = db::dialectOf(db);
    *ok = q.prepare(QStringLiteral("select max(%1) from %2 where %3 = ?")
                        .arg(d.quoted(kNumber), d.quoted(c.caption), d.quoted(c.nameColumn)));
    if (*ok) {
        q.addBindValue(name);
        *ok = q.exec();
    }
    if (!*ok) {
        *why = db::describeFailure(db, q.lastError());
        return {};
    }
    return q.next() && !q.value(0).isNull() ? q.value(0) : QVariant();
}

bool run(const QSqlDatabase &db, const QString &sql, const QVariantList &params, QString *why)
{
    QSqlQuery q(db);
    bool ok = q.prepare(sql);
    for (const QVariant &p : params)
        q.addBindValue(p);
    ok = ok && q.exec();
    if (!ok)
        *why = db::describeFailure(db, q.lastError());
    return ok;
}

bool insertRecord(const QSqlDatabase &db, const data::Category &c, const QSqlRecord &row, QString *why)
{
    const data::SqlDialect &d = db::dialectOf(db);
    QStringList columns;
    QStringList marks;
    QVariantList values;
    for (int i = 0; i < row.count(); ++i) {
        columns << d.quoted(row.fieldName(i));
        marks << QStringLiteral("?");
        values << row.value(i);
    }
    return run(db, QStringLiteral("insert into %1 (%2) values (%3)")
                   .arg(d.quoted(c.caption), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
               values, why);
}

bool deleteRecord(const QSqlDatabase &db, const data::Category &c, const QVariant &number, QString *why)
{
    const data::SqlDialect &d = db::dialectOf(db);
    return run(db, QStringLiteral("delete from %1 where %2 = ?").arg(d.quoted(c.caption), d.quoted(kNumber)), {number}, why);
}

bool renameRecord(const QSqlDatabase &db, const data::Category &c, const QVariant &number, const QString &name,
                  QString *why)
{
    const data::SqlDialect &d = db::dialectOf(db);
    return run(db, QStringLiteral("update %1 set %2 = ? where %3 = ?")
                   .arg(d.quoted(c.caption), d.quoted(c.nameColumn), d.quoted(kNumber)),
               {name, number}, why);
}

// The record's half of a step, inside the step's transaction: the record
// must be as the step left it, then it is written as the step found it
// (`back`), or the other way round.
bool applyRecord(const QSqlDatabase &db, const data::Category &c, MapHistory::RecordPart &part, bool back, QString *why,
                 bool *changed)
{
    using Kind = MapHistory::RecordPart::Kind;
    if (part.kind == Kind::None)
        return true;
    bool ok = true;
    const std::optional<QSqlRecord> stored =
        part.number.isValid() ? readRecord(db, c, part.number, &ok, why) : std::nullopt;
    if (!ok)
        return false;
    const auto refuse = [&] {
        *changed = true;
        *why = QStringLiteral("它的记录已经被改动过");
        return false;
    };
    if (part.kind == Kind::Name) {
        const QString &expected = back ? part.nameAfter : part.nameBefore;
        if (!stored || nameIn(c, *stored) != expected)
            return refuse();
        return renameRecord(db, c, part.number, back ? part.nameBefore : part.nameAfter, why);
    }
    const bool expectPresent = back == part.presentAfter;
    if (!expectPresent)
        return stored ? refuse() : insertRecord(db, c, part.row, why);
    // A placing's record: the newest of its name (a placing makes one when
    // the category has none of that name).
    if (!part.number.isValid()) {
        part.number = newestNamed(db, c, part.name, &ok, why);
        if (!ok)
            return false;
        if (!part.number.isValid())
            return refuse();
        return applyRecord(db, c, part, back, why, changed);
    }
    if (!stored || nameIn(c, *stored) != part.name)
        return refuse();
    // Put back as it is now, with what was typed into it since.
    part.row = *stored;
    return deleteRecord(db, c, part.number, why);
}

} // namespace

MapHistory::MapHistory(MapModel *model) : QObject(model), m_model(model)
{
    m_stack.setUndoLimit(kUndoLimit);
    connect(model, &MapModel::reset, this, [this] {
        m_unsaved.clear();
        m_moveFrom.clear();
    });
    // Another clerk stored a new item's CtlName first: it goes on under the next.
    connect(model, &MapModel::itemRekeyed, this, [this](const ItemKey &from, const ItemKey &to) {
        if (m_unsaved.remove(from))
            m_unsaved.insert(to);
        if (m_moveFrom.contains(from))
            m_moveFrom.insert(to, m_moveFrom.take(from));
    });
}

void MapHistory::push(const Step &step)
{
    m_stack.push(new ItemStep(step));
}

void MapHistory::placed(const ItemKey &key)
{
    m_unsaved.insert(key);
    m_moveFrom.remove(key);
}

void MapHistory::moveStarted(const ItemKey &key)
{
    if (const MapItem *i = m_model->item(key))
        m_moveFrom.insert(key, i->rect.topLeft());
}

bool MapHistory::saveRelease(const ItemKey &key, QString *error)
{
    const MapItem *i = m_model->item(key);
    if (!i)
        return true;
    const MapModel::StoredItem now{i->name, i->rect.topLeft()};
    // A new item may be stored under another index than it was placed with.
    ItemKey stored = key;
    bool recordMade = false;
    if (!m_model->SaveMapItem(key, error, &stored, &recordMade))
        return false;
    // Re-keyed while it was stored, what is known of it went along.
    const bool placing = m_unsaved.remove(stored);
    const auto from = m_moveFrom.constFind(stored);
    const std::optional<QPointF> start = from == m_moveFrom.constEnd() ? std::nullopt : std::optional(from.value());
    if (start)
        m_moveFrom.erase(from);
    if (placing) {
        // The record the placing made is found when the placing is undone;
        // a record of that name that was there before is not the placing's.
        Step step{Step::Kind::Place, stored, std::nullopt, now, {}};
        if (recordMade) {
            step.record.kind = RecordPart::Kind::Row;
            step.record.presentAfter = true;
            step.record.name = now.name;
        }
        push(step);
        return true;
    }
    // The stored name: another clerk may have renamed it meanwhile.
    const MapItem *after = m_model->item(stored);
    const QString name = after ? after->name : now.name;
    if (start && *start != now.topLeft)
        push({Step::Kind::Move, stored, MapModel::StoredItem{name, *start}, MapModel::StoredItem{name, now.topLeft}, {}});
    return true;
}

bool MapHistory::renameItem(const ItemKey &key, const QString &name, const QVariant &recordNumber,
                            const MapModel::RecordWrite &writeRecord, QString *error, MapModel::Refused *refused)
{
    const MapItem *i = m_model->item(key);
    if (!i)
        return m_model->renameItem(key, name, writeRecord, error, refused);
    const data::Category &c = categoryOf(key);
    const MapModel::StoredItem before{i->name, i->rect.topLeft()};
    bool known = true;
    std::optional<QSqlRecord> recordBefore;
    std::optional<QSqlRecord> recordAfter;
    const auto recorded = [&](QString *why) {
        if (recordNumber.isValid())
            recordBefore = readRecord(m_model->connection(), c, recordNumber, &known);
        if (!writeRecord(why))
            return false;
        if (recordNumber.isValid() && known)
            recordAfter = readRecord(m_model->connection(), c, recordNumber, &known);
        return true;
    };
    if (!m_model->renameItem(key, name, recorded, error, refused))
        return false;
    if (!known)
        return true; // stored, but not as a step that could be undone
    Step step{Step::Kind::Rename, key, before, MapModel::StoredItem{name, before.topLeft}, {}};
    if (recordBefore && recordAfter && nameIn(c, *recordBefore) != nameIn(c, *recordAfter)) {
        step.record.kind = RecordPart::Kind::Name;
        step.record.number = recordNumber;
        step.record.nameBefore = nameIn(c, *recordBefore);
        step.record.nameAfter = nameIn(c, *recordAfter);
    }
    // An Update that kept every name changed nothing the history keeps.
    if (before.name != name || step.record.kind != RecordPart::Kind::None)
        push(step);
    return true;
}

bool MapHistory::removeItem(const ItemKey &key, const QVariant &recordNumber, const MapModel::RecordWrite &deleteRecord,
                            QString *error, MapModel::Refused *refused)
{
    const MapItem *i = m_model->item(key);
    if (!i)
        return m_model->removeItem(key, deleteRecord, error, refused);
    const data::Category &c = categoryOf(key);
    const MapModel::StoredItem before{i->name, i->rect.topLeft()};
    bool known = true;
    std::optional<QSqlRecord> record;
    const auto recorded = [&](QString *why) {
        if (recordNumber.isValid())
            record = readRecord(m_model->connection(), c, recordNumber, &known);
        return deleteRecord(why);
    };
    if (!m_model->removeItem(key, recorded, error, refused))
        return false;
    m_unsaved.remove(key);
    m_moveFrom.remove(key);
    if (!known)
        return true;
    Step step{Step::Kind::Remove, key, before, std::nullopt, {}};
    if (record) {
        step.record.kind = RecordPart::Kind::Row;
        step.record.number = recordNumber;
        step.record.presentAfter = false;
        step.record.name = nameIn(c, *record);
        step.record.row = *record;
    }
    push(step);
    return true;
}

bool MapHistory::apply(Step &step, bool back, QString *error, bool *changed)
{
    const data::Category &c = categoryOf(step.key);
    bool recordChanged = false;
    const auto records = [&](QString *why) { return applyRecord(m_model->connection(), c, step.record, back, why, &recordChanged); };
    MapModel::Refused refused = MapModel::Refused::Nothing;
    const bool ok = m_model->restoreItem(step.key, back ? step.after : step.before, back ? step.before : step.after,
                                         records, error, &refused);
    *changed = refused == MapModel::Refused::Changed || recordChanged;
    return ok;
}

bool MapHistory::step(bool back, QWidget *owner)
{
    if (back ? !m_stack.canUndo() : !m_stack.canRedo())
        return false;
    ItemStep *command = stepAt(m_stack, back ? m_stack.index() - 1 : m_stack.index());
    QString why;
    bool changed = false;
    const bool ok = apply(command->step(), back, &why, &changed);
    const QString verb = back ? QStringLiteral("撤销") : QStringLiteral("重做");
    if (!ok && !changed) {
        platform::reportFailure(verb + QStringLiteral("失败, 数据库没有改变: "), why, owner);
        return false;
    }
    if (!ok) {
        platform::MsgBox(QStringLiteral("不能%1「%2」: 另一位用户已经改动了这个建筑物或它的记录, 这一步已从%1记录中去掉。")
                             .arg(verb, command->text()),
                         platform::vbInformation, owner);
        // An obsolete command leaves the stack as the index passes it.
        command->setObsolete(true);
    }
    if (back)
        m_stack.undo();
    else
        m_stack.redo();
    return ok;
}

bool MapHistory::undo(QWidget *owner)
{
    return step(true, owner);
}

bool MapHistory::redo(QWidget *owner)
{
    return step(false, owner);
}

} // namespace map
