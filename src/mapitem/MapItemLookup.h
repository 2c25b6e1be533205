#pragma once
// Finding a map item among the main window's controls, as the record
// windows, the finder and the distance window do.

#include <QString>

class QWidget;
class usrItem;

// The element of the family named `key` whose index is `index` read as a
// number; nullptr when there is none or the index is no number.
usrItem *findMapItem(QWidget *mainWindow, const QString &key, const QString &index);
