#pragma once
// The pieces the finder and the distance window build alike: the list view
// over an item list, centring on the main window, and reaching the map
// items through the main window.

#include "tools/ItemList.h"

#include <QString>
#include <QTreeView>

class QWidget;

namespace tools {

// The "details" list view: one column headed 建筑物名称, `columnTwips` wide.
QTreeView *makeItemListView(QWidget *parent, ItemListModel *model, const QRect &geometry, int columnTwips);

// The selected entry's list key, or empty when nothing is selected.
QString selectedKey(const QTreeView *view);

// Puts the window's centre on the main window's centre.
void centreOn(QWidget *window, const QWidget *mainWindow);

// Starts (on) or stops the blinking of the map item that the list key names.
void viewItem(QWidget *mainWindow, const QString &listKey, bool on);
// Stops the blinking of every map item.
void stopAllBlinking(QWidget *mainWindow);

} // namespace tools
