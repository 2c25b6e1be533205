#pragma once
// The steps of the map's history, one command per kind of change: placing
// an item, moving it (a drag, or a run of arrow keys, which merge), an
// Update of its record that renames it, and a Delete that takes it off the
// map with its record. Each command's first redo() stores what the clerk
// did; later undo() and redo() calls write the row and the record back as
// the step found or left them, through MapModel::restoreItem, and refuse
// when another clerk has changed them since. The answers come to the
// history (MapHistory), which keeps the stack true to what is stored.
//
// What a command knows of its step lives in a StepState that the answers
// of its writes share, so that an answer that comes after the command
// left the stack (merged, or pushed away) finds nothing to change.

#include "map/MapModel.h"

#include <QSqlRecord>
#include <QUndoCommand>
#include <functional>
#include <memory>
#include <optional>

namespace map {

class MapHistory;

// The category record that goes with a step.
struct RecordPart
{
    enum class Kind { None, Row, Fields };
    Kind kind = Kind::None;
    QVariant number;           // 编号; for a placing found when it is first undone
    bool presentAfter = false; // Row: the record exists after the step (a placing) or before it (a removal)
    QString name;              // Row: its name where it exists
    QSqlRecord row;            // Row: every column, as it was when last deleted
    QSqlRecord before;         // Fields: the record before and after an Update
    QSqlRecord after;
};

struct StepState
{
    ItemKey key;
    std::optional<MapModel::StoredItem> before;
    std::optional<MapModel::StoredItem> after;
    RecordPart record;
    bool byKeys = false; // a move made with the arrow keys
};

class ItemCommand : public QUndoCommand
{
public:
    ItemCommand(MapHistory *history, std::shared_ptr<StepState> state, const QString &verb);

    const std::shared_ptr<StepState> &state() const { return m_state; }
    // The next undo() or redo() only moves the stack's index: the step's
    // write was refused and it stays as it is stored.
    void skipNext() { m_skip = true; }
    // The answer to the first redo (the store of what the clerk did),
    // there from the start.
    const ItemReplyPtr &firstReply() const { return m_firstReply; }

    void undo() override;
    void redo() override;

protected:
    // Stores what the clerk did; the reply is the caller's.
    virtual ItemReplyPtr first() = 0;
    // The step undone (back) or done again, through restoreItem.
    virtual void apply(bool back);
    // Hands the answer of an undo or redo of the step to the history,
    // which finds no command when it left the stack meanwhile.
    static void answer(MapHistory *history, const std::shared_ptr<StepState> &state, const db::Reply &reply);
    MapModel *model() const;
    void nameText(const QString &verb);

    MapHistory *m_history;
    std::shared_ptr<StepState> m_state;

private:
    bool m_first = true;
    bool m_skip = false;
    ItemReplyPtr m_firstReply;
};

class PlaceCommand : public ItemCommand
{
public:
    PlaceCommand(MapHistory *history, const ItemKey &key, const MapModel::StoredItem &placed);

protected:
    ItemReplyPtr first() override;
};

class MoveCommand : public ItemCommand
{
public:
    // `state` is shared with the move before it when the two merge.
    MoveCommand(MapHistory *history, std::shared_ptr<StepState> state);
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

protected:
    ItemReplyPtr first() override;
};

class RenameCommand : public ItemCommand
{
public:
    RenameCommand(MapHistory *history, const ItemKey &key, const MapModel::StoredItem &before, const QString &name,
                  const QVariant &recordNumber, const QSqlRecord &recordBefore, const QSqlRecord &recordAfter);

protected:
    ItemReplyPtr first() override;

private:
    QString m_name;
};

class RemoveCommand : public ItemCommand
{
public:
    RemoveCommand(MapHistory *history, const ItemKey &key, const MapModel::StoredItem &before,
                  const QVariant &recordNumber);

protected:
    ItemReplyPtr first() override;
};

// A step of many rows stored as a whole before it was pushed (an import):
// its undo and redo are jobs of their own, `work(back)`, whose answer is
// the reply it gives; a refusal with MapModel::Refused::Changed takes it
// off the stack, as another clerk's change does for an item.
class JobCommand : public ItemCommand
{
public:
    using Work = std::function<ItemReplyPtr(bool back)>;
    JobCommand(MapHistory *history, const QString &verb, const QString &what, Work work);

protected:
    ItemReplyPtr first() override;
    void apply(bool back) override;

private:
    Work m_work;
};

// The record of the category numbered `number`, changed from `expected` to
// `target` (every column of `target` written), only while it holds every
// column of `expected`; `changed` when it does not (or is gone). On the
// database's thread, inside the caller's transaction.
bool writeRecordFields(QSqlDatabase db, const data::Category &category, const QVariant &number,
                       const QSqlRecord &expected, const QSqlRecord &target, QString *why, bool *changed);

} // namespace map
