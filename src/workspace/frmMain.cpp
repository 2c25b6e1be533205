#include "frmMain.h"

#include "app/clsCurrentDb.h"
#include "platform/AppInfo.h"
#include "platform/ProgramEnd.h"
#include "platform/Twips.h"
#include "workspace/MapPicture.h"

#include <QCloseEvent>
#include <QMenuBar>

using platform::pixelsToTwips;
using platform::twipsPoint;
using platform::twipsToPixels;

namespace {
constexpr int kRestoredWidth = 11145; // twips, when the window is not maximized
constexpr int kRestoredHeight = 9810;
} // namespace

frmMain::frmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("城市基本信息"));
    resize(twipsToPixels(kRestoredWidth, kRestoredHeight));

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);

    m_picMap = new MapPicture(m_client);
    m_picMap->setGeometry(platform::twipsRect(1800, 2640, 6015, 6135));

    m_lblNode = new QLabel(QStringLiteral("  您可以直接拖动图标到地图上,双击打开设置信息!"), m_client);
    m_lblNode->setObjectName(QStringLiteral("lblNode"));
    m_lblNode->setWordWrap(true);
    m_lblNode->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblNode->setAttribute(Qt::WA_TranslucentBackground);
    m_lblNode->setGeometry(platform::twipsRect(0, 360, 1215, 735));

    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(10);

    buildMenus();
    Form_Load();
}

frmMain::~frmMain() = default;

QAction *frmMain::addCommand(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &shortcut)
{
    QAction *action = menu ? menu->addAction(caption) : menuBar()->addAction(caption);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    m_commands.insert(name, action);
    return action;
}

void frmMain::buildMenus()
{
    QMenu *cityBase = menuBar()->addMenu(QStringLiteral("城市基本信息录入"));
    cityBase->setObjectName(QStringLiteral("mnuCityBase"));
    for (const data::Category &c : data::categories()) {
        QAction *a = addCommand(cityBase, c.menuName, c.caption);
        connect(a, &QAction::triggered, this, [this, &c] { Q_EMIT recordWindowRequested(c); });
    }
    QAction *bar = cityBase->addSeparator();
    bar->setObjectName(QStringLiteral("mnuBar"));
    addCommand(cityBase, QStringLiteral("mnuRest"), QStringLiteral("初始化库内数据"));

    QMenu *find = menuBar()->addMenu(QStringLiteral("功能信息"));
    find->setObjectName(QStringLiteral("mnuFind"));
    addCommand(find, QStringLiteral("mnuSetScale"), QStringLiteral("设定比例尺"));
    connect(addCommand(find, QStringLiteral("mnuSpace"), QStringLiteral("地图距离量算")), &QAction::triggered, this,
            &frmMain::distanceRequested);
    connect(addCommand(find, QStringLiteral("mnuFindBuild"), QStringLiteral("查找建筑物"), QKeySequence(Qt::CTRL | Qt::Key_F)),
            &QAction::triggered, this, &frmMain::findBuildingRequested);

    QMenu *view = menuBar()->addMenu(QStringLiteral("视图功能"));
    view->setObjectName(QStringLiteral("mnuVBar"));
    addCommand(view, QStringLiteral("mnuView"), QStringLiteral("视图查看"), QKeySequence(Qt::CTRL | Qt::Key_V));
    addCommand(view, QStringLiteral("mnuPrint"), QStringLiteral("打印地图"), QKeySequence(Qt::CTRL | Qt::Key_P));

    connect(addCommand(nullptr, QStringLiteral("mnuAbout"), QStringLiteral("关于")), &QAction::triggered, this,
            &frmMain::aboutRequested);
    connect(addCommand(nullptr, QStringLiteral("mnuEnd"), QStringLiteral("退出")), &QAction::triggered, this,
            &QWidget::close);
}

void frmMain::Form_Load()
{
    // The first use of the database connection; the map item restore runs here.
    CurrentDb();
}

void frmMain::applyResizeRule()
{
    const QSize outer = frameGeometry().size();
    const double outerWidth = pixelsToTwips(outer.width());
    const double outerHeight = pixelsToTwips(outer.height());
    QRect g = m_picMap->geometry();
    g.moveLeft(twipsToPixels(1095));
    if (const double h = outerHeight - 600; h >= 0)
        g.setHeight(twipsToPixels(h));
    g.moveTop(twipsToPixels(100));
    if (const double w = outerWidth - 1300; w >= 0)
        g.setWidth(twipsToPixels(w));
    m_picMap->setGeometry(g);
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    applyResizeRule();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // Closing the main window by any means ends the program at once.
    event->accept();
    platform::endProgram(0);
}
