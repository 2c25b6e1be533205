/*
 * Resolves a family name and an index given as text to a map item, returning null for a missing
 * window, family or number.
 */
#include "MapItemLookup.h"

#include "mapitem/usrItem.h"
#include "platform/ControlFamily.h"

usrItem *findMapItem(QWidget *mainWindow, const QString &key, const QString &index)
{
    if (!mainWindow || key.isEmpty())
        return nullptr;
    bool isNumber = false;
    const int i = index.toInt(&isNumber);
    if (!isNumber)
        return nullptr;
    const auto *family = mainWindow->findChild<platform::ControlFamily *>(key);
    return family ? family->element<usrItem>(i) : nullptr;
}
