/*
 * Lists the placed buildings by name and, on a double-click, sets the map item behind the chosen
 * row blinking and closes the window. The rows come from a snapshot that Form_Load opens; typing
 * narrows it through the filter connected in the constructor, and closeEvent lets it go. The
 * blinking is left on after the close.
 */
#include "frmMapFind.h"

#include "db/Database.h"
#include "map/MapModel.h"

#include "platform/Twips.h"
#include "platform/WindowRegistry.h"
#include "tools/ItemListView.h"
#include "tools/SelectOnFocus.h"

#include <QCloseEvent>

using platform::twipsRect;

namespace {
const QString kStatement = QStringLiteral("Select ItemName  ,ctlName   from tblMap ");
}

frmMapFind::frmMapFind(QWidget *mainWindow, map::MapModel *model)
    : QWidget(mainWindow, platform::kFixedDialogFlags),
      m_mainWindow(mainWindow), m_model(model), m_items(tools::ItemList::Tags::None)
{
    setObjectName(QStringLiteral("frmMapFind"));
    setWindowTitle(QStringLiteral("地图查找"));
    setFixedSize(platform::twipsToPixels(6540, 4590));

    m_label1 = new QLabel(QStringLiteral("双击数据表信息,地图定位对应信息"), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setAttribute(Qt::WA_TranslucentBackground);
    m_label1->move(platform::twipsPoint(240, 120));
    m_label1->adjustSize();

    const tools::FilterControls filter =
        tools::makeFilterControls(this, twipsRect(240, 360, 2295, 270), twipsRect(2640, 360, 1000, 300),
                                  twipsRect(3720, 360, 1000, 300));
    m_txtFind = filter.txtFind;
    tools::selectAllOnFocus(m_txtFind);
    m_cmdAll = filter.cmdAll;
    m_lvW = tools::makeItemListView(this, m_items.model(), twipsRect(240, 960, 6135, 3495), 2880);

    // The box got its starting text "Find" before this connection, so that text filters nothing
    // and the list opens with every row.
    tools::connectFilter(filter, m_items, [this] { Form_Load(); });
    connect(m_lvW, &QTableView::doubleClicked, this, &frmMapFind::lvW_DblClick);
    Form_Load();
}

frmMapFind::~frmMapFind() = default;

void frmMapFind::Form_Load()
{
    platform::centreOn(this, m_mainWindow);
    m_items.open(m_model->database(), kStatement);
}

void frmMapFind::lvW_DblClick()
{
    const QString key = tools::selectedKey(m_lvW);
    if (key.isEmpty())
        return;
    // close() has to come last: it leads to closeEvent, which empties the list the key is read
    // from.
    tools::viewItem(m_model, key, true);
    close();
}

void frmMapFind::closeEvent(QCloseEvent *event)
{
    m_items.close();
    QWidget::closeEvent(event);
}
