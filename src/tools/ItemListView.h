#pragma once
// The pieces the finder and the distance window build alike: the list view
// over an item list, and making the map items they name blink through the
// map's model.

#include "tools/ItemList.h"

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTableView>
#include <functional>

class QWidget;
namespace map {
class MapModel;
}

namespace tools {

// The "details" list view: one column headed 建筑物名称, `columnTwips` wide.
QTableView *makeItemListView(QWidget *parent, ItemListModel *model, const QRect &geometry, int columnTwips);

// The filter box and its two buttons: "查找" has no action (the list
// follows the text as it is typed), "返回" loads the window again.
struct FilterControls
{
    QLineEdit *txtFind;
    QPushButton *cmdFind;
    QPushButton *cmdAll;
};
FilterControls makeFilterControls(QWidget *parent, const QRect &box, const QRect &findButton, const QRect &allButton);
// "返回" runs `load`; the box's text filters the list (empty: every row of
// the snapshot).
void connectFilter(const FilterControls &controls, ItemList &items, std::function<void()> load);

// The selected entry's list key, or empty when nothing is selected.
QString selectedKey(const QTableView *view);

// Starts (on) or stops the blinking of the map item that the list key names.
void viewItem(map::MapModel *model, const QString &listKey, bool on);
// Stops the blinking of every map item.
void stopAllBlinking(map::MapModel *model);

} // namespace tools
