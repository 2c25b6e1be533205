#pragma once
// The keys of a menu command as the desktop's habits have them: the keys the
// program has always had for it, then the desktop's own for that command
// (QKeySequence::StandardKey, which differs between Windows, GNOME and KDE:
// redo is Ctrl+Y on one and Ctrl+Shift+Z on the others), without repeats.
// The menu shows the first. The command's window must be active.

#include <QKeySequence>
#include <QList>

class QAction;

namespace platform {

void setCommandKeys(QAction *action, const QList<QKeySequence> &keys,
                    QKeySequence::StandardKey standard = QKeySequence::UnknownKey);

// Undo, redo and quit, as every command of those names gets them:
// Ctrl+Z; Ctrl+Y and Ctrl+Shift+Z; Ctrl+Q (each with the desktop's own).
void setUndoKeys(QAction *action);
void setRedoKeys(QAction *action);
void setQuitKeys(QAction *action);

} // namespace platform
