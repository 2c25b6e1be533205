/*
 * Hands the request on to the platform layer's message box unchanged.
 */
#include "modDeclare.h"

#include "platform/Prompt.h"

int ShowMessage(const QString &text, int flags, QWidget *owner)
{
    return platform::MsgBox(text, flags, owner);
}
