/*
 * Joins a command's fixed keys with the desktop's bindings for it and installs them on an action;
 * the undo, redo and quit setters differ only in the lists they pass.
 */
#include "CommandKeys.h"

#include <QAction>

namespace platform {

void setCommandKeys(QAction *action, const QList<QKeySequence> &keys, QKeySequence::StandardKey standard)
{
    QList<QKeySequence> all = keys;
    if (standard != QKeySequence::UnknownKey) {
        for (const QKeySequence &key : QKeySequence::keyBindings(standard)) {
            if (!all.contains(key))
                all << key;
        }
    }
    // Replaces the action's earlier shortcuts, so calling a setter again does not pile up keys.
    action->setShortcuts(all);
    action->setShortcutContext(Qt::WindowShortcut);
}

void setUndoKeys(QAction *action)
{
    setCommandKeys(action, {QKeySequence(Qt::CTRL | Qt::Key_Z)}, QKeySequence::Undo);
}

void setRedoKeys(QAction *action)
{
    setCommandKeys(action, {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
                   QKeySequence::Redo);
}

void setQuitKeys(QAction *action)
{
    // Windows has no standard key for quitting (Alt+F4 closes the window).
    setCommandKeys(action, {QKeySequence(Qt::CTRL | Qt::Key_Q)}, QKeySequence::Quit);
}

} // namespace platform
