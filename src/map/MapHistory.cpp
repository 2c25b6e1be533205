/*
 * Turns the clerk's edits into commands on an undo stack and runs undo and redo one at a time
 * against a database that answers later. New commands, undos and redos all enter m_waiting through
 * take(), and nextTurn() starts them while no undo or redo is under way. answered() closes a step:
 * it drops or puts back a refused one, then lets the next start. The notes that placed() and
 * moveStarted() leave decide whether saveRelease() records a placing, a move or no step.
 */
#include "MapHistory.h"

#include "db/Session.h"
#include "map/MapCommands.h"

#include <QAction>

namespace map {

MapHistory::MapHistory(MapModel *model) : QObject(model), m_model(model)
{
    // Every step of the session is kept: a step is a few hundred bytes.
    m_stack.setUndoLimit(0);
    // The notes name items of the map that was just replaced, so they go. The commands on the
    // stack stay.
    connect(model, &MapModel::reset, this, [this] {
        m_unsaved.clear();
        m_moveFrom.clear();
    });
    // Another clerk stored a new item's CtlName first: it goes on under the next.
    connect(model, &MapModel::itemRekeyed, this, [this](const ItemKey &from, const ItemKey &to) {
        // The new key is marked only if the old one was, so an item that is stored already does
        // not become a placing at its next release.
        if (m_unsaved.remove(from))
            m_unsaved.insert(to);
        if (m_moveFrom.contains(from))
            m_moveFrom.insert(to, m_moveFrom.take(from));
        // The key lives in the state that a command shares, so changing it there redirects its
        // later undo and redo as well.
        for (int i = 0; i < m_stack.count(); ++i) {
            if (ItemCommand *c = commandAt(i); c && c->state()->key == from)
                c->state()->key = to;
        }
        // Commands still in the queue are not on the stack, so the loop above has not reached
        // them.
        for (const Waiting &w : m_waiting) {
            if (w.command && w.command->state()->key == from)
                w.command->state()->key = to;
        }
    });
}

MapHistory::~MapHistory()
{
    // The stack deletes the commands pushed onto it; those still waiting belong to this object. An
    // undo or redo entry holds nullptr, which delete accepts.
    for (const Waiting &w : m_waiting)
        delete w.command;
}

QAction *MapHistory::createUndoAction(QObject *parent)
{
    QAction *action = m_stack.createUndoAction(parent, QStringLiteral("撤销"));
    // Left connected, a click would move the stack directly, past the queue in m_waiting.
    disconnect(action, &QAction::triggered, &m_stack, &QUndoStack::undo);
    return action;
}

QAction *MapHistory::createRedoAction(QObject *parent)
{
    QAction *action = m_stack.createRedoAction(parent, QStringLiteral("重做"));
    disconnect(action, &QAction::triggered, &m_stack, &QUndoStack::redo);
    return action;
}

ItemCommand *MapHistory::commandAt(int index) const
{
    // The stack hands out its commands as const; they are ours.
    return static_cast<ItemCommand *>(const_cast<QUndoCommand *>(m_stack.command(index)));
}

// Compares states by pointer, so a step is found even after its key changed. Gives nullptr once
// the command has left the stack, for instance when a push cut off the undone steps.
ItemCommand *MapHistory::commandOf(const std::shared_ptr<StepState> &state) const
{
    for (int i = m_stack.count() - 1; i >= 0; --i) {
        if (ItemCommand *c = commandAt(i); c && c->state() == state)
            return c;
    }
    return nullptr;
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

// An item that is gone counts as saved; an unsaved one becomes a placing; one without a noted
// start, or back at it, is stored without a step; the rest become moves.
ItemReplyPtr MapHistory::saveRelease(const ItemKey &key, bool byKeys)
{
    const MapItem *i = m_model->item(key);
    if (!i) {
        auto reply = std::make_shared<ItemReply>();
        reply->storedAs = key;
        reply->finish(true);
        return reply;
    }
    const MapModel::StoredItem now{i->name, i->rect.topLeft()};
    // remove() tells whether the item was new and clears the mark at once, so its next release is
    // a move.
    if (m_unsaved.remove(key)) {
        auto *command = new PlaceCommand(this, key, now);
        push(command);
        return command->firstReply();
    }
    const auto from = m_moveFrom.constFind(key);
    // The corner is copied out here, because the erase below ends the iterator.
    const std::optional<QPointF> start = from == m_moveFrom.constEnd() ? std::nullopt : std::optional(from.value());
    if (start)
        m_moveFrom.erase(from);
    if (!start || *start == now.topLeft)
        return m_model->SaveMapItem(key); // nothing moved that a step would undo
    // A run of arrow keys right after another of the same item goes on
    // the same step.
    std::shared_ptr<StepState> state;
    // While steps wait or run, the top of the stack may still change, so nothing is merged.
    // Otherwise the last done command is at index() - 1: with index 3 it is command 2.
    const ItemCommand *top = isBusy() || m_stack.index() == 0 ? nullptr
                                                                                      : commandAt(m_stack.index() - 1);
    if (byKeys && top && top->id() == 1 && top->state()->key == key && !top->isObsolete()) {
        // The shared state keeps its first corner and takes the new last one: runs from x 100 to
        // 115 and from 115 to 130 make one step from 100 to 130.
        state = top->state();
        state->after = now;
    } else {
        state = std::make_shared<StepState>(
            StepState{key, MapModel::StoredItem{now.name, *start}, MapModel::StoredItem{now.name, now.topLeft}, {}, byKeys});
    }
    auto *command = new MoveCommand(this, state);
    push(command);
    return command->firstReply();
}

ItemReplyPtr MapHistory::renameItem(const ItemKey &key, const QString &name, const QVariant &recordNumber,
                                    const QSqlRecord &before, const QSqlRecord &after)
{
    const MapItem *i = m_model->item(key);
    if (!i) {
        // The record alone, not a step of the map.
        const data::Category &c = data::categories()[size_t(qMax(key.category, 0))];
        return m_model->renameItem(key, name, [&c, recordNumber, before, after](db::Session &s, QString *why) {
            bool changed = false;
            return !recordNumber.isValid() ||
                   writeRecordFields(s.connection(), c, recordNumber, before, after, why, &changed);
        });
    }
    // storedAt and not the corner on screen: while the item is dragged its row still holds the old
    // corner, and a step is compared with the row.
    auto *command =
        new RenameCommand(this, key, MapModel::StoredItem{i->name, i->storedAt}, name, recordNumber, before, after);
    push(command);
    return command->firstReply();
}

ItemReplyPtr MapHistory::removeItem(const ItemKey &key, const QVariant &recordNumber)
{
    const MapItem *i = m_model->item(key);
    if (!i) {
        auto reply = std::make_shared<ItemReply>();
        reply->storedAs = key;
        reply->finish(false, QStringLiteral("这个建筑物已不在地图上"), int(MapModel::Refused::Gone));
        return reply;
    }
    // Neither note may outlive the item, or a later item under the same key would take it over.
    m_unsaved.remove(key);
    m_moveFrom.remove(key);
    auto *command = new RemoveCommand(this, key, MapModel::StoredItem{i->name, i->storedAt}, recordNumber);
    push(command);
    return command->firstReply();
}

void MapHistory::pushDone(const QString &verb, const QString &what, std::function<ItemReplyPtr(bool back)> work)
{
    push(new JobCommand(this, verb, what, std::move(work)));
}

void MapHistory::push(ItemCommand *command)
{
    // While an undo or redo is under way it waits, and so does its store
    // (the command's first redo makes it).
    take(Turn::Push, command);
}

void MapHistory::undo()
{
    take(Turn::Undo);
}

void MapHistory::redo()
{
    take(Turn::Redo);
}

void MapHistory::take(Turn turn, ItemCommand *command)
{
    m_waiting.push_back({turn, command});
    nextTurn();
}

// m_running is set before the stack moves, because answered() recognises the step by it. When
// there is nothing to undo or redo it stays empty and nextTurn() goes on.
void MapHistory::start(Turn turn)
{
    dropObsolete();
    const bool back = turn == Turn::Undo;
    if (back ? !m_stack.canUndo() : !m_stack.canRedo())
        return;
    ItemCommand *step = commandAt(back ? m_stack.index() - 1 : m_stack.index());
    m_running = step->state();
    m_runningBack = back;
    if (back)
        m_stack.undo();
    else
        m_stack.redo();
}

// A push does not set m_running, so pushes in a row do not wait for one another; an undo or redo
// ends the loop until it is answered. The entry leaves the queue before it runs.
void MapHistory::nextTurn()
{
    while (!m_running && !m_waiting.empty()) {
        const Waiting w = m_waiting.front();
        m_waiting.pop_front();
        if (w.turn == Turn::Push)
            m_stack.push(w.command);
        else
            start(w.turn);
    }
}

void MapHistory::answered(const std::shared_ptr<StepState> &state, const db::Reply &reply, bool first)
{
    ItemCommand *command = commandOf(state);
    if (first || state != m_running) {
        // The store of a new command: a refused one is no step.
        if (!reply.ok() && command) {
            command->setObsolete(true);
            dropObsolete();
        }
        return;
    }
    const bool back = m_runningBack;
    // Cleared before the stack moves again: dropObsolete() spares the running step and nextTurn()
    // starts nothing while it is set.
    m_running = nullptr;
    if (!reply.ok() && command) {
        const QString verb = back ? QStringLiteral("撤销") : QStringLiteral("重做");
        const bool changed = reply.refusal() == int(MapModel::Refused::Changed) ||
                             reply.refusal() == int(MapModel::Refused::Gone);
        if (changed) {
            Q_EMIT refused(QStringLiteral("不能%1「%2」: 另一位用户已经改动了这个建筑物或它的记录, 这一步已从%1记录中去掉。")
                               .arg(verb, command->text()),
                           true);
            // An obsolete command leaves the stack as the index passes it.
            command->setObsolete(true);
        } else {
            Q_EMIT refused(verb + QStringLiteral("失败, 数据库没有改变: ") + reply.error(), false);
            // Comes before the move back, since that move calls the command's undo() or redo()
            // once more.
            command->skipNext();
        }
        // Back over it: the stack says again what is stored.
        if (back)
            m_stack.redo();
        else
            m_stack.undo();
    }
    dropObsolete();
    nextTurn();
}

// QUndoStack deletes an obsolete command when it passes it, without calling it, so each pass
// shortens the stack. The running step is spared until its answer comes.
void MapHistory::dropObsolete()
{
    // Only commands next to the index: passing them runs nothing.
    while (m_stack.index() > 0 && commandAt(m_stack.index() - 1)->isObsolete() &&
           commandAt(m_stack.index() - 1)->state() != m_running)
        m_stack.undo();
    while (m_stack.index() < m_stack.count() && commandAt(m_stack.index())->isObsolete() &&
           commandAt(m_stack.index())->state() != m_running)
        m_stack.redo();
}

} // namespace map
