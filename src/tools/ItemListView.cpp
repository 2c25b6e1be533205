#include "ItemListView.h"

#include "map/MapModel.h"
#include "platform/Twips.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

namespace tools {

QTableView *makeItemListView(QWidget *parent, ItemListModel *model, const QRect &geometry, int columnTwips)
{
    // A table view keeps a few bytes a row and lays out only the rows on
    // screen, where a tree view lays out every row again on each change (a
    // million entries: 3 ms against 30). Set up, it looks like a details
    // list: one headed column, whole rows selected, no grid.
    auto *view = new QTableView(parent);
    view->setObjectName(QStringLiteral("lvW"));
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setTabKeyNavigation(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setIconSize(QSize(16, 16));
    view->setModel(model);
    // Lay the rows out as soon as the list changes: left to the first paint,
    // the layout changes the scroll bar while painting and the list is
    // painted a second time.
    QObject::connect(model, &QAbstractItemModel::modelReset, view, &QAbstractItemView::doItemsLayout);
    QHeaderView *rows = view->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    const int rowHeight = std::max(view->iconSize().height(), view->fontMetrics().height()) + 4;
    rows->setMinimumSectionSize(rowHeight);
    rows->setDefaultSectionSize(rowHeight);
    QHeaderView *columns = view->horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    view->setColumnWidth(0, platform::twipsToPixels(columnTwips));
    view->setGeometry(geometry);
    return view;
}

FilterControls makeFilterControls(QWidget *parent, const QRect &box, const QRect &findButton, const QRect &allButton)
{
    FilterControls c{new QLineEdit(QStringLiteral("Find"), parent), new QPushButton(QStringLiteral("查找"), parent),
                     new QPushButton(QStringLiteral("返回"), parent)};
    c.txtFind->setObjectName(QStringLiteral("txtFind"));
    c.txtFind->setGeometry(box);
    c.cmdFind->setObjectName(QStringLiteral("cmdFind"));
    c.cmdFind->setGeometry(findButton);
    c.cmdFind->setAutoDefault(false);
    c.cmdAll->setObjectName(QStringLiteral("cmdAll"));
    c.cmdAll->setGeometry(allButton);
    c.cmdAll->setAutoDefault(false);
    return c;
}

void connectFilter(const FilterControls &controls, ItemList &items, std::function<void()> load)
{
    QObject::connect(controls.cmdAll, &QPushButton::clicked, controls.cmdAll, load);
    // An emptied box shows every row of the snapshot, without reading the
    // table again (a million rows take a second to read).
    QObject::connect(controls.txtFind, &QLineEdit::textChanged, controls.txtFind,
                     [&items](const QString &text) { items.filter(text); });
}

QString selectedKey(const QTableView *view)
{
    if (!view->model() || view->model()->rowCount() == 0)
        return {};
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return {};
    return rows.first().data(ItemListModel::KeyRole).toString();
}

void viewItem(map::MapModel *model, const QString &listKey, bool on)
{
    if (!model)
        return;
    const ItemKey key = SplitItemKey(listKey);
    if (const auto item = map::ItemKey::from(key.category, key.indexText))
        model->setBlinking(*item, on);
}

void stopAllBlinking(map::MapModel *model)
{
    if (model)
        model->stopAllBlinking();
}

} // namespace tools
