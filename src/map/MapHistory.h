#pragma once
// The undo and redo of the map: every placing, move, rename and removal of
// an item that this clerk made is one command on a QUndoStack (see
// MapCommands.h). A command knows the item's tblMap row before and after
// it, and the category record that went with it; its redo() and undo()
// write them through the map model, each in one transaction, all of it or
// nothing. The answers come later (the database's thread): a step that
// the database refused is put back where it was on the stack, one whose
// row or record is no longer as it left them (another clerk has changed
// the item since) is taken off the stack, since it can never apply again;
// either is told through refused().
//
// Undo and redo take their turns: while one is under way, the next one
// (and any new command) waits for its answer, so that the stack always
// says what is stored. A new command's first redo stores what the clerk
// did (a release, an Update, a Delete); that store is answered by the
// reply the caller gets, and a refused one leaves the stack again.

#include "map/MapModel.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSqlRecord>
#include <QUndoStack>
#include <QVariant>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QAction;

namespace map {

class ItemCommand;
struct StepState;

class MapHistory : public QObject
{
    Q_OBJECT
public:
    explicit MapHistory(MapModel *model);
    ~MapHistory() override;

    MapModel *model() const { return m_model; }
    QUndoStack *stack() { return &m_stack; }
    // The menu's 撤销 and 重做: the stack's own actions (their text names
    // the step, their state follows the stack), taken off the stack: the
    // caller connects them to undo() and redo(), which take their turns.
    QAction *createUndoAction(QObject *parent);
    QAction *createRedoAction(QObject *parent);

    // The scene's part. A press on a palette icon made the item (it is
    // stored on its release); a press on an item, or the first of a run of
    // arrow keys, starts a move; the release stores the item as
    // MapModel::SaveMapItem does and records the placing or the move.
    // `byKeys`: the move is a run of arrow keys, which merges with the
    // run before it of the same item.
    void placed(const ItemKey &key);
    void moveStarted(const ItemKey &key);
    ItemReplyPtr saveRelease(const ItemKey &key, bool byKeys = false);

    // The record windows' part. Update: the item and its row take `name`,
    // and the record numbered `recordNumber` (its 编号) goes from `before`
    // (as the window read it) to `after`, only while it still holds
    // `before`. Delete: the item's row and that record go. Both in one
    // transaction, as a step; no such item: the record alone, no step.
    ItemReplyPtr renameItem(const ItemKey &key, const QString &name, const QVariant &recordNumber,
                            const QSqlRecord &before, const QSqlRecord &after);
    ItemReplyPtr removeItem(const ItemKey &key, const QVariant &recordNumber);

    // A step stored already as a whole (an import, see JobCommand): pushed
    // in its turn, named `verb` `what` (导入 文件名).
    void pushDone(const QString &verb, const QString &what, std::function<ItemReplyPtr(bool back)> work);

    // Undoes the last step (does the last undone one again), once the
    // steps before it are answered.
    void undo();
    void redo();
    // An undo or redo is under way, or waiting for its turn.
    bool isBusy() const { return m_running != nullptr || !m_waiting.empty(); }

Q_SIGNALS:
    // A step could not be undone or done again: what to tell the clerk,
    // and whether it was taken off the stack for good.
    void refused(const QString &message, bool dropped);

private:
    friend class ItemCommand;

    enum class Turn { Undo, Redo, Push };
    struct Waiting
    {
        Turn turn;
        ItemCommand *command = nullptr; // Push
    };
    void push(ItemCommand *command);
    void take(Turn turn, ItemCommand *command = nullptr);
    void start(Turn turn);
    void nextTurn();
    // A command's undo or redo was answered (`first`: the store of a new
    // command).
    void answered(const std::shared_ptr<StepState> &state, const db::Reply &reply, bool first);
    ItemCommand *commandOf(const std::shared_ptr<StepState> &state) const;
    ItemCommand *commandAt(int index) const;
    void dropObsolete();

    MapModel *m_model;
    QUndoStack m_stack;
    std::shared_ptr<StepState> m_running; // the undo or redo under way
    bool m_runningBack = false;
    std::deque<Waiting> m_waiting;
    QSet<ItemKey> m_unsaved;            // placed from the palette, not stored yet
    QHash<ItemKey, QPointF> m_moveFrom; // where a move started, twips
};

} // namespace map
