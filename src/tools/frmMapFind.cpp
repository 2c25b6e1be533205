#include "frmMapFind.h"

#include "platform/Twips.h"
#include "platform/WindowRegistry.h"
#include "tools/ItemListView.h"

#include <QCloseEvent>

using platform::twipsRect;

namespace {
const QString kStatement = QStringLiteral("Select ItemName  ,ctlName   from tblMap ");
}

frmMapFind::frmMapFind(QWidget *mainWindow)
    : QWidget(mainWindow, platform::kFixedDialogFlags),
      m_mainWindow(mainWindow), m_items(tools::ItemList::Tags::None)
{
    setObjectName(QStringLiteral("frmMapFind"));
    setWindowTitle(QStringLiteral("地图查找"));
    setFixedSize(platform::twipsToPixels(6540, 4590));

    m_label1 = new QLabel(QStringLiteral("双击数据表信息,地图定位对应信息"), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setAttribute(Qt::WA_TranslucentBackground);
    m_label1->move(platform::twipsPoint(240, 120));
    m_label1->adjustSize();

    m_txtFind = new QLineEdit(QStringLiteral("Find"), this);
    m_txtFind->setObjectName(QStringLiteral("txtFind"));
    m_txtFind->setGeometry(twipsRect(240, 360, 2295, 270));

    // Filtering follows the text as it is typed; this button has no action.
    m_cmdFind = new QPushButton(QStringLiteral("查找"), this);
    m_cmdFind->setObjectName(QStringLiteral("cmdFind"));
    m_cmdFind->setGeometry(twipsRect(2640, 360, 1000, 300));
    m_cmdFind->setAutoDefault(false);

    m_cmdAll = new QPushButton(QStringLiteral("返回"), this);
    m_cmdAll->setObjectName(QStringLiteral("cmdAll"));
    m_cmdAll->setGeometry(twipsRect(3720, 360, 1000, 300));
    m_cmdAll->setAutoDefault(false);

    m_lvW = tools::makeItemListView(this, m_items.model(), twipsRect(240, 960, 6135, 3495), 2880);

    connect(m_cmdAll, &QPushButton::clicked, this, &frmMapFind::Form_Load);
    connect(m_txtFind, &QLineEdit::textChanged, this, &frmMapFind::txtFind_Change);
    connect(m_lvW, &QTreeView::doubleClicked, this, &frmMapFind::lvW_DblClick);
    Form_Load();
}

frmMapFind::~frmMapFind() = default;

void frmMapFind::Form_Load()
{
    tools::centreOn(this, m_mainWindow);
    m_items.open(kStatement);
}

void frmMapFind::txtFind_Change(const QString &text)
{
    if (text.isEmpty())
        Form_Load();
    else
        m_items.filter(text);
}

void frmMapFind::lvW_DblClick()
{
    const QString key = tools::selectedKey(m_lvW);
    if (key.isEmpty())
        return;
    tools::viewItem(m_mainWindow, key, true);
    close();
}

void frmMapFind::closeEvent(QCloseEvent *event)
{
    m_items.close();
    QWidget::closeEvent(event);
}
