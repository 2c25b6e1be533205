#include "frmMain.h"

#include "app/clsCurrentDb.h"
#include "platform/AppInfo.h"
#include "platform/ProgramEnd.h"
#include "platform/Twips.h"
#include "app/modIni.h"
#include "platform/Prompt.h"
#include "platform/WindowRegistry.h"
#include "viewer/frmTest.h"
#include "exchange/Exchange.h"
#include "map/MapModel.h"
#include "workspace/frmAbout.h"
#include "workspace/MapPicture.h"
#include "workspace/MapPrint.h"
#include "workspace/MapScene.h"
#include "workspace/modDeclare.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>
#include <cmath>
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

    m_model = new map::MapModel(this);
    m_scene = new MapScene(m_model, this);
    m_view = new MapView(m_scene, this);
    setCentralWidget(m_view);

    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(10);
    connect(&m_timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);

    buildMenus();
    Form_Load();
}

frmMain::~frmMain()
{
    // The items go before the model they show.
    delete m_view;
    delete m_scene;
}

QWidget *frmMain::client() const
{
    return m_view->viewport();
}

MapPicture *frmMain::picMap() const
{
    return m_scene->picMap();
}

LabelItem *frmMain::lblNode() const
{
    return m_scene->lblNode();
}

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
    connect(addCommand(cityBase, QStringLiteral("mnuRest"), QStringLiteral("初始化库内数据")), &QAction::triggered, this,
            &frmMain::mnuRest_Click);
    cityBase->addSeparator();
    connect(addCommand(cityBase, QStringLiteral("mnuExport"), QStringLiteral("导出…")), &QAction::triggered, this,
            &frmMain::mnuExport_Click);
    connect(addCommand(cityBase, QStringLiteral("mnuImport"), QStringLiteral("导入…")), &QAction::triggered, this,
            &frmMain::mnuImport_Click);

    QMenu *find = menuBar()->addMenu(QStringLiteral("功能信息"));
    find->setObjectName(QStringLiteral("mnuFind"));
    connect(addCommand(find, QStringLiteral("mnuSetScale"), QStringLiteral("设定比例尺")), &QAction::triggered, this,
            &frmMain::mnuSetScale_Click);
    connect(addCommand(find, QStringLiteral("mnuSpace"), QStringLiteral("地图距离量算")), &QAction::triggered, this,
            &frmMain::distanceRequested);
    connect(addCommand(find, QStringLiteral("mnuFindBuild"), QStringLiteral("查找建筑物"), QKeySequence(Qt::CTRL | Qt::Key_F)),
            &QAction::triggered, this, &frmMain::findBuildingRequested);
    connect(addCommand(find, QStringLiteral("mnuFindRecord"), QStringLiteral("查找记录…")), &QAction::triggered, this,
            &frmMain::mnuFindRecord_Click);

    QMenu *view = menuBar()->addMenu(QStringLiteral("视图功能"));
    view->setObjectName(QStringLiteral("mnuVBar"));
    connect(addCommand(view, QStringLiteral("mnuView"), QStringLiteral("视图查看"), QKeySequence(Qt::CTRL | Qt::Key_V)),
            &QAction::triggered, this, [this] { startSnapshot(1); });
    connect(addCommand(view, QStringLiteral("mnuPrint"), QStringLiteral("打印地图"), QKeySequence(Qt::CTRL | Qt::Key_P)),
            &QAction::triggered, this, [this] { startSnapshot(2); });
    view->addSeparator();
    connect(addCommand(view, QStringLiteral("mnuPrintPreview"), QStringLiteral("打印预览…")), &QAction::triggered, this,
            [this] { MapPrint::preview(this); });
    connect(addCommand(view, QStringLiteral("mnuExportPdf"), QStringLiteral("导出PDF…")), &QAction::triggered, this,
            [this] { MapPrint::exportPdf(this); });

    connect(addCommand(nullptr, QStringLiteral("mnuAbout"), QStringLiteral("关于")), &QAction::triggered, this,
            &frmMain::mnuAbout_Click);
    connect(addCommand(nullptr, QStringLiteral("mnuEnd"), QStringLiteral("退出")), &QAction::triggered, this,
            &QWidget::close);
}

void frmMain::Form_Load()
{
    // The restore makes the first use of the database connection.
    QString why;
    if (!m_model->LoadMapItems(&why) && !platform::programEnded())
        platform::reportFailure(QStringLiteral("读取地图信息失败, 地图上的建筑物没有全部恢复: "), why, this);
}

void frmMain::mnuSetScale_Click()
{
    const QString scale = modIni::ReadIniValue(QStringLiteral("scale"), QStringLiteral("1:100"));
    if (!scale.contains(QLatin1Char(':')))
        ShowMessage(QStringLiteral("比例尺格式错误!"), platform::vbInformation, this);
    const QString answer = platform::InputBox(QStringLiteral("输入您的地图比例"), scale, this);
    modIni::WriteIniValue(QStringLiteral("scale"), answer);
}

void frmMain::mnuRest_Click()
{
    if (ShowMessage(QStringLiteral("您是否要清空数据库? 是后,将删除库内所有的数据"),
                    platform::vbQuestion + platform::vbYesNo, this) == platform::vbNo)
        return;
    clsCurrentDb *db = CurrentDb();
    if (!db)
        return;
    static const QStringList tables = {QStringLiteral("行政区"), QStringLiteral("学校"), QStringLiteral("医院"),
                                       QStringLiteral("酒店宾馆"), QStringLiteral("大型商场"), QStringLiteral("银行网点"),
                                       QStringLiteral("住宅区"), QStringLiteral("邮政网点"), QStringLiteral("企业工厂"),
                                       QStringLiteral("矿产资源"), QStringLiteral("tblMap")};
    // All rows go, or none: a reset that stops halfway would leave map items
    // without their records.
    bool ok = db->beginTransaction();
    for (const QString &table : tables) {
        if (!ok)
            break;
        ok = db->ExeSql(QStringLiteral("delete from ") + table);
    }
    ok = ok && db->commit();
    if (!ok) {
        const QString why = db->lastError();
        db->rollback();
        platform::reportFailure(QStringLiteral("清空数据库失败, 库内数据没有改变: "), why, this);
        return;
    }
    ShowMessage(QStringLiteral("初始化完毕,请重新运行本程序"), platform::vbInformation, this);
    platform::endProgram(0);
}

void frmMain::mnuExport_Click()
{
    if (clsCurrentDb *db = CurrentDb())
        exchange::runExport(this, db->connection());
}

void frmMain::mnuImport_Click()
{
    clsCurrentDb *db = CurrentDb();
    if (!db || exchange::runImport(this, db->connection()).isEmpty())
        return;
    // The new items come onto the map as they were stored.
    QString why;
    if (!m_model->LoadMapItems(&why))
        platform::reportFailure(QStringLiteral("读取地图信息失败, 地图上的建筑物没有全部恢复: "), why, this);
}

void frmMain::mnuFindRecord_Click()
{
    clsCurrentDb *db = CurrentDb();
    if (!db)
        return;
    exchange::showRecordSearch(this, db->connection(), [this](const QString &categoryKey, int index) {
        if (const auto key = map::ItemKey::from(categoryKey, QString::number(index)))
            m_model->setBlinking(*key, true);
    });
}

void frmMain::mnuAbout_Click()
{
    platform::showWindowOnce(QStringLiteral("frmAbout"), [this] { return new frmAbout(this); });
}

void frmMain::startSnapshot(int picMode)
{
    // The capture runs on the timer's tick, after the menu has gone from
    // the screen; a second command before the tick only changes the mode.
    m_picMode = picMode;
    m_timer1.start();
}

void frmMain::Timer1_Timer()
{
    const bool written = GetPic();
    m_timer1.stop();
    if (!written)
        return;
    if (m_picMode == 1)
        platform::showWindowOnce(QStringLiteral("frmTest"), [] { return new frmTest; });
    else
        modIni::ShellOpen(snapshotPath());
}

QString frmMain::snapshotPath()
{
    return frmTest::snapshotPath(); // where the viewer reads it
}

QSize frmMain::snapshotSize(double widthTwips, double heightTwips)
{
    return {int(std::nearbyint(widthTwips * 2.6 / 40)), int(std::nearbyint(heightTwips * 2.6 / 40))};
}

bool frmMain::GetPic()
{
    const QRect map = picMap()->geometry();
    const QSize size = snapshotSize(pixelsToTwips(map.width()), pixelsToTwips(map.height()));
    // What the screen shows there: the picture, its label and the items
    // lying over it, all drawn by the map's view.
    QImage shot = client()->grab(QRect(map.topLeft(), size)).toImage();
    if (shot.size() != size)
        shot = shot.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    shot = shot.convertToFormat(QImage::Format_RGB32);
    QGuiApplication::clipboard()->setImage(shot);

    QSaveFile file(snapshotPath());
    QImageWriter writer(&file, "bmp");
    if (file.open(QIODevice::WriteOnly) && writer.write(shot) && file.commit())
        return true;
    const QString why = writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
    file.cancelWriting();
    platform::reportFailure(QStringLiteral("保存地图快照失败: ") + snapshotPath() + QStringLiteral(": "), why, this);
    return false;
}

void frmMain::applyResizeRule()
{
    const QSize outer = frameGeometry().size();
    const double outerWidth = pixelsToTwips(outer.width());
    const double outerHeight = pixelsToTwips(outer.height());
    QRect g = picMap()->geometry();
    g.moveLeft(twipsToPixels(1095));
    if (const double h = outerHeight - 600; h >= 0)
        g.setHeight(twipsToPixels(h));
    g.moveTop(twipsToPixels(100));
    if (const double w = outerWidth - 1300; w >= 0)
        g.setWidth(twipsToPixels(w));
    picMap()->setGeometry(g);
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
