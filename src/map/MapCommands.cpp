#include "MapCommands.h"

#include "data/Catalogue.h"
#include "data/SqlDialect.h"
#include "db/Connection.h"
#include "db/Session.h"
#include "map/MapHistory.h"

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

// The records are read and written on the database's thread, in the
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

bool run(const QSqlDatabase &db, const QString &sql, const QVariantList &params, QString *why, int *rows = nullptr)
{
    QSqlQuery q(db);
    bool ok = q.prepare(sql);
    for (const QVariant &p : params)
        q.addBindValue(p);
    ok = ok && q.exec();
    if (!ok)
        *why = db::describeFailure(db, q.lastError());
    else if (rows)
        *rows = q.numRowsAffected();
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

// The record's half of a step, inside the step's transaction: the record
// must be as the step left it, then it is written as the step found it
// (`back`), or the other way round.
bool applyRecord(const QSqlDatabase &db, const data::Category &c, RecordPart &part, bool back, QString *why,
                 bool *changed)
{
    using Kind = RecordPart::Kind;
    if (part.kind == Kind::None)
        return true;
    if (part.kind == Kind::Fields)
        return writeRecordFields(db, c, part.number, back ? part.after : part.before, back ? part.before : part.after,
                                 why, changed);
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

bool writeRecordFields(QSqlDatabase db, const data::Category &category, const QVariant &number,
                       const QSqlRecord &expected, const QSqlRecord &target, QString *why, bool *changed)
{
    const data::SqlDialect &d = db::dialectOf(db);
    QStringList sets;
    QStringList same;
    QVariantList params;
    for (int i = 0; i < target.count(); ++i) {
        if (target.fieldName(i) == kNumber)
            continue;
        sets << d.quoted(target.fieldName(i)) + QStringLiteral(" = ?");
        params << target.value(i);
    }
    if (sets.isEmpty())
        return true;
    params << number;
    // Every column as it was read: a change of another clerk's in any of
    // them finds no row.
    for (int i = 0; i < expected.count(); ++i) {
        if (expected.fieldName(i) == kNumber)
            continue;
        same << d.sameValue(d.quoted(expected.fieldName(i)), QStringLiteral("?"));
        params << expected.value(i);
    }
    QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                      .arg(d.quoted(category.caption), sets.join(QStringLiteral(", ")), d.quoted(kNumber));
    if (!same.isEmpty())
        sql += QStringLiteral(" AND ") + same.join(QStringLiteral(" AND "));
    int rows = 0;
    if (!run(db, sql, params, why, &rows))
        return false;
    if (rows > 0)
        return true;
    bool ok = true;
    const bool present = readRecord(db, category, number, &ok, why).has_value();
    if (!ok)
        return false;
    *changed = true;
    *why = present ? QStringLiteral("这条记录在您读出之后已被其他用户修改, 窗口显示的是它现在的内容")
                   : QStringLiteral("这条记录已被其他用户删除");
    return false;
}

ItemCommand::ItemCommand(MapHistory *history, std::shared_ptr<StepState> state, const QString &verb)
    : m_history(history), m_state(std::move(state)), m_firstReply(std::make_shared<ItemReply>())
{
    nameText(verb);
    m_firstReply->storedAs = m_state->key;
    const std::shared_ptr<StepState> shared = m_state;
    QObject::connect(m_firstReply.get(), &db::Reply::finished, history,
                     [history, shared, reply = m_firstReply.get()] { history->answered(shared, *reply, true); });
}

void ItemCommand::nameText(const QString &verb)
{
    const auto &shown = m_state->after ? m_state->after : m_state->before;
    setText(verb + QLatin1Char(' ') + (shown ? shown->name : m_state->key.ctlName()));
}

MapModel *ItemCommand::model() const
{
    return m_history->model();
}

void ItemCommand::redo()
{
    if (std::exchange(m_skip, false))
        return;
    if (std::exchange(m_first, false)) {
        // The caller holds the first reply since the command was made; the
        // store's own answer is handed on to it.
        const ItemReplyPtr stored = first();
        const auto handOn = [told = m_firstReply, s = stored.get()] {
            told->storedAs = s->storedAs;
            told->recordMade = s->recordMade;
            told->finish(s->ok(), s->error(), s->refusal());
        };
        if (stored->isFinished())
            handOn();
        else
            QObject::connect(stored.get(), &db::Reply::finished, stored.get(), handOn);
        return;
    }
    apply(false);
}

void ItemCommand::undo()
{
    if (std::exchange(m_skip, false))
        return;
    apply(true);
}

void ItemCommand::apply(bool back)
{
    const data::Category &c = categoryOf(m_state->key);
    // The job fills its own copy (the record a placing made is found by
    // it); the copy comes back with the answer.
    auto part = std::make_shared<RecordPart>(m_state->record);
    auto recordChanged = std::make_shared<bool>(false);
    const auto writeRecord = [&c, part, back, recordChanged](db::Session &s, QString *why) {
        return applyRecord(s.connection(), c, *part, back, why, recordChanged.get());
    };
    const ItemReplyPtr reply = model()->restoreItem(m_state->key, back ? m_state->after : m_state->before,
                                                    back ? m_state->before : m_state->after, writeRecord);
    const std::shared_ptr<StepState> state = m_state;
    MapHistory *history = m_history;
    QObject::connect(reply.get(), &db::Reply::finished, history, [history, state, part, recordChanged, reply] {
        state->record = *part;
        if (*recordChanged && !reply->ok() && reply->refusal() != int(MapModel::Refused::Changed)) {
            // The record's half was the one that changed.
            db::Reply changed;
            changed.finish(false, reply->error(), int(MapModel::Refused::Changed));
            history->answered(state, changed, false);
            return;
        }
        history->answered(state, *reply, false);
    });
}

void ItemCommand::answer(MapHistory *history, const std::shared_ptr<StepState> &state, const db::Reply &reply)
{
    history->answered(state, reply, false);
}

JobCommand::JobCommand(MapHistory *history, const QString &verb, const QString &what, Work work)
    : ItemCommand(history, std::make_shared<StepState>(StepState{{}, std::nullopt, MapModel::StoredItem{what, {}}, {}}),
                  verb),
      m_work(std::move(work))
{
}

ItemReplyPtr JobCommand::first()
{
    auto done = std::make_shared<ItemReply>();
    done->finish(true);
    return done;
}

void JobCommand::apply(bool back)
{
    const ItemReplyPtr reply = m_work(back);
    const std::shared_ptr<StepState> state = m_state;
    MapHistory *history = m_history;
    QObject::connect(reply.get(), &db::Reply::finished, history,
                     [history, state, reply] { answer(history, state, *reply); });
}

PlaceCommand::PlaceCommand(MapHistory *history, const ItemKey &key, const MapModel::StoredItem &placed)
    : ItemCommand(history, std::make_shared<StepState>(StepState{key, std::nullopt, placed, {}}), QStringLiteral("放置"))
{
}

ItemReplyPtr PlaceCommand::first()
{
    ItemReplyPtr reply = model()->SaveMapItem(m_state->key);
    const std::shared_ptr<StepState> state = m_state;
    // Before the history hears of it: what the placing made goes with the step.
    QObject::connect(reply.get(), &db::Reply::finished, reply.get(), [state, r = reply.get()] {
        if (!r->ok())
            return;
        state->key = r->storedAs;
        // The record the placing made is found when the placing is undone;
        // a record of that name that was there before is not the placing's.
        if (r->recordMade) {
            state->record.kind = RecordPart::Kind::Row;
            state->record.presentAfter = true;
            state->record.name = state->after->name;
        }
    });
    return reply;
}

MoveCommand::MoveCommand(MapHistory *history, std::shared_ptr<StepState> state)
    : ItemCommand(history, std::move(state), QStringLiteral("移动"))
{
}

int MoveCommand::id() const
{
    // Runs of arrow keys merge; a drag is a step of its own.
    return m_state->byKeys ? 1 : -1;
}

bool MoveCommand::mergeWith(const QUndoCommand *other)
{
    const auto *next = dynamic_cast<const MoveCommand *>(other);
    // The runs of one item share their state (see MapHistory::saveRelease).
    return next && next->state() == m_state;
}

ItemReplyPtr MoveCommand::first()
{
    ItemReplyPtr reply = model()->SaveMapItem(m_state->key);
    const std::shared_ptr<StepState> state = m_state;
    MapModel *m = model();
    QObject::connect(reply.get(), &db::Reply::finished, reply.get(), [state, m, r = reply.get()] {
        // The stored name: another clerk may have renamed it meanwhile.
        if (const MapItem *i = r->ok() ? m->item(r->storedAs) : nullptr) {
            state->before->name = i->name;
            state->after->name = i->name;
        }
    });
    return reply;
}

RenameCommand::RenameCommand(MapHistory *history, const ItemKey &key, const MapModel::StoredItem &before,
                             const QString &name, const QVariant &recordNumber, const QSqlRecord &recordBefore,
                             const QSqlRecord &recordAfter)
    : ItemCommand(history,
                  std::make_shared<StepState>(StepState{key, before, MapModel::StoredItem{name, before.topLeft}, {}}),
                  QStringLiteral("改名")),
      m_name(name)
{
    if (recordNumber.isValid()) {
        m_state->record.kind = RecordPart::Kind::Fields;
        m_state->record.number = recordNumber;
        m_state->record.before = recordBefore;
        m_state->record.after = recordAfter;
    }
    // An Update that keeps the name changes the record only.
    if (before.name == name)
        nameText(QStringLiteral("修改"));
}

ItemReplyPtr RenameCommand::first()
{
    const data::Category &c = categoryOf(m_state->key);
    const RecordPart part = m_state->record;
    return model()->renameItem(m_state->key, m_name, [&c, part](db::Session &s, QString *why) {
        if (part.kind != RecordPart::Kind::Fields)
            return true;
        bool changed = false;
        return writeRecordFields(s.connection(), c, part.number, part.before, part.after, why, &changed);
    });
}

RemoveCommand::RemoveCommand(MapHistory *history, const ItemKey &key, const MapModel::StoredItem &before,
                             const QVariant &recordNumber)
    : ItemCommand(history, std::make_shared<StepState>(StepState{key, before, std::nullopt, {}}), QStringLiteral("删除"))
{
    if (recordNumber.isValid()) {
        m_state->record.kind = RecordPart::Kind::Row;
        m_state->record.number = recordNumber;
        m_state->record.presentAfter = false;
    }
}

ItemReplyPtr RemoveCommand::first()
{
    const data::Category &c = categoryOf(m_state->key);
    auto part = std::make_shared<RecordPart>(m_state->record);
    ItemReplyPtr reply = model()->removeItem(m_state->key, [&c, part](db::Session &s, QString *why) {
        if (part->kind == RecordPart::Kind::None)
            return true;
        // Kept as it is when it goes, to be put back by an undo.
        bool ok = true;
        const std::optional<QSqlRecord> record = readRecord(s.connection(), c, part->number, &ok, why);
        if (!ok)
            return false;
        if (record) {
            part->row = *record;
            part->name = nameIn(c, *record);
        } else {
            part->kind = RecordPart::Kind::None;
        }
        return !record || deleteRecord(s.connection(), c, part->number, why);
    });
    const std::shared_ptr<StepState> state = m_state;
    QObject::connect(reply.get(), &db::Reply::finished, reply.get(), [state, part] { state->record = *part; });
    return reply;
}

} // namespace map
