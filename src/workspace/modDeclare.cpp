#include "modDeclare.h"

#include "platform/Prompt.h"

int ShowMessage(const QString &text, int flags)
{
    return platform::MsgBox(text, flags);
}
