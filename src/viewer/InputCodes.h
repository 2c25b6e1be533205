#pragma once
// The codes the picture control's events carry for buttons, modifier keys
// and keys, in the platform's encoding that hosts of the control expect:
// buttons 1 left, 2 right, 4 middle; shift state 1 Shift, 2 Ctrl, 4 Alt;
// key codes as the platform's virtual keys (37 Left, 38 Up, 39 Right,
// 40 Down, 65 'A' ...).

#include <QtGlobal>
#include <qnamespace.h>

class QKeyEvent;

namespace viewer {

qint16 buttonCode(Qt::MouseButtons buttons);
qint16 shiftCode(Qt::KeyboardModifiers modifiers);
// 0 for a key the platform has no code for.
qint16 keyCode(const QKeyEvent *event);

inline constexpr qint16 vbKeyLeft = 37;
inline constexpr qint16 vbKeyUp = 38;
inline constexpr qint16 vbKeyRight = 39;
inline constexpr qint16 vbKeyDown = 40;

} // namespace viewer
