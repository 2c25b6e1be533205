/*
 * Sets up the main window around one database and carries out its menu commands. A model holds the
 * map's items, a scene draws them and a view shows the scene; build() wires these, makes the
 * menus, loads the map and puts back the remembered layers, zoom, title and picture. Emptying the
 * database and restoring a backup run as database jobs, whose result struct goes to a follow-up
 * that closes the busy dialog and tells the clerk the outcome. Settings are written through modIni
 * as they change, not at the end. Closing the window ends the program.
 */
#include "frmMain.h"

#include "app/CityDatabase.h"
#include "app/ServerLogin.h"
#include "app/clsCurrentDb.h"
#include "app/MapScale.h"
#include "platform/AppInfo.h"
#include "platform/AtomicFile.h"
#include "platform/CommandKeys.h"
#include "platform/ProgramEnd.h"
#include "platform/Shell.h"
#include "platform/Twips.h"
#include "app/modIni.h"
#include "platform/Prompt.h"
#include "platform/WindowRegistry.h"
#include "viewer/frmTest.h"
#include "exchange/Exchange.h"
#include "exchange/GisExchange.h"
#include "map/MapModel.h"
#include "workspace/FileDrop.h"
#include "workspace/frmAbout.h"
#include "workspace/GeorefCommands.h"
#include "workspace/GeoStatus.h"
#include "workspace/MapPicture.h"
#include "workspace/MapPrint.h"
#include "workspace/MapPictureFile.h"
#include "workspace/MapScene.h"
#include "workspace/MapView.h"
#include "workspace/ScaleCalibration.h"
#include "workspace/modDeclare.h"
#include "map/MapHistory.h"
#include "platform/IniProfile.h"
#include "db/Backup.h"
#include "db/Database.h"
#include "db/Session.h"
#include "workspace/RestoreBackupDialog.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QCloseEvent>
#include <QWindow>
#include <QGuiApplication>
#include <QImageWriter>
#include <QScreen>
#include <cmath>
#include <cstdio>
#include <utility>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QMenuBar>
#include <QSqlQuery>
#include <QStatusBar>
#include <tuple>

using platform::pixelsToTwips;
using platform::twipsPoint;
using platform::twipsToPixels;

namespace {
constexpr int kRestoredWidth = 11145; // twips, when the window is not maximized
constexpr int kRestoredHeight = 9810;
} // namespace

frmMain::frmMain(QWidget *parent) : QMainWindow(parent)
{
    clsCurrentDb *program = CurrentDb();
    // The connection could not be made (the program is ending): a database
    // that refuses every job stands in.
    if (!program)
        m_noDatabase = std::make_unique<db::Database>();
    build(program ? program->database() : m_noDatabase.get());
}

// Works on the caller's database instead of the program's own. Nothing here deletes it, so it must
// stay alive as long as the window does.
frmMain::frmMain(db::Database *database, QWidget *parent) : QMainWindow(parent)
{
    build(database);
}

// The order matters. The scene needs the model and the view needs the scene; the menus read the
// model's layers and history and connect to the view; Form_Load() then ticks the layer actions
// that buildMenus() has made.
void frmMain::build(db::Database *database)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("城市基本信息"));
    resize(twipsToPixels(kRestoredWidth, kRestoredHeight));

    m_model = new map::MapModel(database, this);
    // This and the next two handlers only store what the signal brings. showDatabaseState() then
    // chooses one text from all of it, so a signal that ends one state can uncover another that
    // still lasts.
    connect(database, &db::Database::waitingChanged, this, [this](int seconds) {
        m_waitSeconds = seconds;
        showDatabaseState();
    });
    connect(database, &db::Database::serverSilent, this, [this](int seconds) {
        m_silentSeconds = seconds;
        showDatabaseState();
    });
    connect(database, &db::Database::connectionChanged, this, [this](bool connected, const QDateTime &nextTry) {
        // A connection that succeeds starts the count afresh, so the next refused password is
        // again counted as the first.
        if (connected)
            m_passwordRefusals = 0;
        m_nextTry = nextTry;
        showDatabaseState();
    });
    // Queued, because the slot opens a modal box: it has to run from the event loop and not in the
    // middle of the database's own work. The same holds for the two connections after it.
    connect(database, &db::Database::passwordRefused, this, &frmMain::askServerPassword, Qt::QueuedConnection);
    connect(database, &db::Database::fileReplaced, this, &frmMain::askToReopen, Qt::QueuedConnection);
    connect(m_model, &map::MapModel::emptiedByOthers, this, [this] {
        ShowMessage(QStringLiteral("其他用户已清空数据库"), platform::vbInformation, this);
    }, Qt::QueuedConnection);
    m_scene = new MapScene(m_model, this);
    m_view = new MapView(m_scene, this);
    setCentralWidget(m_view);

    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(10);
    connect(&m_timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);

    m_geoStatus = new GeoStatus(this, m_view);
    buildMenus();
    auto *drop = new FileDrop(this);
    drop->watch(this);
    // Drops go to the widget under the mouse, and the viewport covers the middle of the window, so
    // both are watched.
    drop->watch(m_view->viewport());
    connect(drop, &FileDrop::dropped, this, &frmMain::openDroppedFile);
    // The other clerks' changes come onto the map from the restore on.
    m_model->watchChanges();
    Form_Load();
    // Only now, since this looks up commands that buildMenus() has made and changes the scene. It
    // also replaces the window title set above.
    if (database->isReadOnly())
        showReadOnly();
    // Loading may have ended the program, and then nothing more is asked of the database.
    if (!platform::programEnded())
        georefcommands::read(this, [this](const std::optional<geo::Georeference> &g) { m_geoStatus->setGeoreference(g); });
}

// The model is a child of the window, so Qt deletes it in the base destructor, after this body has
// run. The view goes before the scene it shows.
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

// Without a menu the action goes straight onto the menu bar. The name is also the key in
// m_commands, so it must be unique for a later lookup to find this action.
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
        // The lambda keeps a reference to the catalogue entry, so data::categories() must hand out
        // entries that outlive the window, not a temporary list.
        connect(a, &QAction::triggered, this, [this, &c] { Q_EMIT recordWindowRequested(c); });
    }
    QAction *bar = cityBase->addSeparator();
    bar->setObjectName(QStringLiteral("mnuBar"));
    connect(addCommand(cityBase, QStringLiteral("mnuRest"), QStringLiteral("初始化库内数据")), &QAction::triggered, this,
            &frmMain::mnuRest_Click);
    connect(addCommand(cityBase, QStringLiteral("mnuRestoreBackup"), QStringLiteral("恢复备份…")), &QAction::triggered,
            this, &frmMain::mnuRestoreBackup_Click);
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
    connect(addCommand(view, QStringLiteral("mnuPrintPreview"), QStringLiteral("打印预览…"),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)),
            &QAction::triggered, this, [this] { MapPrint::preview(this); });
    connect(addCommand(view, QStringLiteral("mnuExportPdf"), QStringLiteral("导出PDF…")), &QAction::triggered, this,
            [this] { MapPrint::exportPdf(this); });
    connect(addCommand(view, QStringLiteral("mnuPublishWeb"), QStringLiteral("发布网页…")), &QAction::triggered, this,
            [this] {
                exchange::runPublishWebMap(this, m_model->database(), picMap()->picture(),
                                           georefcommands::pictureOrigin(this), picMap()->Label1()->text());
            });
    buildMapMenus(find, view);

    connect(addCommand(nullptr, QStringLiteral("mnuAbout"), QStringLiteral("关于")), &QAction::triggered, this,
            &frmMain::mnuAbout_Click);
    QAction *end = addCommand(nullptr, QStringLiteral("mnuEnd"), QStringLiteral("退出"));
    platform::setQuitKeys(end);
    // Leaving goes through close() and so through closeEvent(), which stores a pending move before
    // the program ends.
    connect(end, &QAction::triggered, this, &QWidget::close);
}

void frmMain::buildMapMenus(QMenu *find, QMenu *view)
{
    find->addSeparator();
    connect(addCommand(find, QStringLiteral("mnuCalibrateScale"), QStringLiteral("标定比例尺…")), &QAction::triggered,
            this, &frmMain::mnuCalibrateScale_Click);
    connect(addCommand(find, QStringLiteral("mnuMapPicture"), QStringLiteral("更换地图图片…")), &QAction::triggered, this,
            &frmMain::mnuMapPicture_Click);
    connect(addCommand(find, QStringLiteral("mnuShippedPicture"), QStringLiteral("恢复自带图片")), &QAction::triggered,
            this, &frmMain::restoreShippedPicture);
    connect(addCommand(find, QStringLiteral("mnuMapTitle"), QStringLiteral("地图标题…")), &QAction::triggered, this,
            &frmMain::mnuMapTitle_Click);
    connect(addCommand(find, QStringLiteral("mnuGeoref"), QStringLiteral("地图配准…")), &QAction::triggered, this,
            [this] { georefcommands::openDialog(this); });
    connect(addCommand(find, QStringLiteral("mnuClearGeoref"), QStringLiteral("清除配准")), &QAction::triggered, this,
            [this] { georefcommands::clear(this); });
    find->addSeparator();
    // The stack's own actions: their text names the step (撤销 放置 学校4).
    map::MapHistory *history = m_model->history();
    QAction *undo = history->createUndoAction(this);
    QAction *redo = history->createRedoAction(this);
    platform::setUndoKeys(undo);
    platform::setRedoKeys(redo);
    for (QAction *action : {undo, redo}) {
        // These two do not come from addCommand(), so their name and their entry in m_commands are
        // set here. showReadOnly() finds them by these names.
        action->setObjectName(action == undo ? QStringLiteral("mnuUndo") : QStringLiteral("mnuRedo"));
        find->addAction(action);
        m_commands.insert(action->objectName(), action);
    }
    // Not while an item is being dragged: its drag is no step yet.
    connect(undo, &QAction::triggered, this, [this] {
        // A move made with the arrow keys may still be waiting to be stored. It is finished first,
        // so that undo starts from the map as the clerk sees it.
        m_scene->finishNudge();
        if (!m_scene->mouseGrabberItem())
            m_model->history()->undo();
    });
    connect(redo, &QAction::triggered, this, [this] {
        m_scene->finishNudge();
        if (!m_scene->mouseGrabberItem())
            m_model->history()->redo();
    });
    // Queued, so the box opens after the history has finished with the step. The flag picks the
    // kind of box: plain information for a dropped step, a failure report for the rest.
    connect(history, &map::MapHistory::refused, this, [this](const QString &message, bool dropped) {
        if (dropped)
            platform::MsgBox(message, platform::vbInformation, this);
        else
            platform::reportFailure(message, QString(), this);
    }, Qt::QueuedConnection);

    view->addSeparator();
    // Made without a shortcut, because addCommand() takes one and this command gets two.
    QAction *in = addCommand(view, QStringLiteral("mnuZoomIn"), QStringLiteral("放大"));
    // Ctrl and "+" with or without Shift, as keyboards put "+" over "=".
    in->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    in->setShortcutContext(Qt::WindowShortcut);
    connect(in, &QAction::triggered, m_view, &MapView::zoomIn);
    connect(addCommand(view, QStringLiteral("mnuZoomOut"), QStringLiteral("缩小"), QKeySequence(Qt::CTRL | Qt::Key_Minus)),
            &QAction::triggered, m_view, &MapView::zoomOut);
    connect(addCommand(view, QStringLiteral("mnuActualSize"), QStringLiteral("实际大小"), QKeySequence(Qt::CTRL | Qt::Key_0)),
            &QAction::triggered, m_view, &MapView::actualSize);
    connect(addCommand(view, QStringLiteral("mnuFitWindow"), QStringLiteral("适合窗口")), &QAction::triggered, m_view,
            &MapView::fitToWindow);
    view->addSeparator();
    QMenu *layers = view->addMenu(QStringLiteral("图层"));
    layers->setObjectName(QStringLiteral("mnuLayers"));
    for (int c = 0; c < data::kCategoryCount; ++c) {
        const data::Category &category = data::categories()[size_t(c)];
        // The record menu already uses category.menuName as a command name, so the layer needs
        // another. The first three characters are cut and the new prefix put before the rest: mnuX
        // becomes mnuLayerX.
        QAction *a = addCommand(layers, QStringLiteral("mnuLayer") + category.menuName.mid(3), category.caption);
        a->setCheckable(true);
        a->setChecked(m_model->isCategoryShown(c));
        // Connected after the first tick is set, so that building the menu does not write back to
        // the model.
        connect(a, &QAction::toggled, this, [this, c](bool on) { m_model->setCategoryShown(c, on); });
        m_layers[size_t(c)] = a;
    }
}

namespace {
const QString kMapPictureKey = QStringLiteral("MapPicture");
const QString kMapZoomKey = QStringLiteral("MapZoom");
const QString kMapLayersKey = QStringLiteral("MapLayers");
const QString kMapTitleKey = QStringLiteral("MapTitle");

// A settings value comes back at most 78 bytes long (in GBK): a longer one
// would come back as another.
bool fitsSettings(const QString &value)
{
    // A Chinese character takes two bytes in GBK: 39 of them make 78 and fit, a 40th makes 80 and
    // does not. Counting characters instead of bytes would let too long a value through.
    return platform::toCodePage(value).size() <= modIni::kReadBufferSize - 1;
}

// The layers as remembered: one digit a category in catalogue order, 1
// shown and 0 hidden.
QString layersText(const map::MapModel &model)
{
    // With the first category hidden and the others shown, the text begins with 0 and goes on with
    // 1s. The position is the category's index, so reordering the catalogue would change the
    // meaning of texts already stored.
    QString text;
    for (int c = 0; c < data::kCategoryCount; ++c)
        text += model.isCategoryShown(c) ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}
} // namespace

void frmMain::loadMapSettings()
{
    // A text shorter than the catalogue, or none at all, leaves the remaining categories as the
    // model has them. Any character but 0 counts as shown, and characters past the catalogue are
    // ignored.
    const QString layers = modIni::ReadIniValue(kMapLayersKey);
    for (int c = 0; c < data::kCategoryCount && c < layers.size(); ++c)
        m_model->setCategoryShown(c, layers.at(c) != QLatin1Char('0'));
    // The handler that keeps the ticks in step with the model is connected only below, so they are
    // set by hand here. Connecting it earlier would write the setting back while it is being read.
    for (int c = 0; c < data::kCategoryCount; ++c)
        m_layers[size_t(c)]->setChecked(m_model->isCategoryShown(c));
    connect(m_model, &map::MapModel::categoryShownChanged, this, [this](int category, bool shown) {
        // Ticking the action calls setCategoryShown() again only if the tick really changes, since
        // QAction emits toggled on a change alone. That keeps the model and the menu from calling
        // each other without end.
        m_layers[size_t(category)]->setChecked(shown);
        modIni::WriteIniValue(kMapLayersKey, layersText(*m_model));
    });

    bool isNumber = false;
    // The zoom is stored in percent: 150 is read back as a factor of 1.5. Text that is no number,
    // zero and negative values leave the view at its own zoom.
    const double percent = modIni::ReadIniValue(kMapZoomKey).toDouble(&isNumber);
    if (isNumber && percent > 0)
        m_view->zoomAt(percent / 100, QPointF(0, 0));
    // Connected after the stored zoom is put back, so that loading it does not write it again.
    connect(m_view, &MapView::zoomChanged, this, [](double zoom) {
        modIni::WriteIniValue(kMapZoomKey, QString::number(zoom * 100, 'g', 6));
    });

    picMap()->setTitle(modIni::ReadIniValue(kMapTitleKey));
    const QString picture = modIni::ReadIniValue(kMapPictureKey);
    if (picture.isEmpty())
        return;
    const mappicture::Loaded loaded = mappicture::load(picture);
    // The stored path is kept even when the picture does not load, so the next start tries it
    // again. The reason waits in m_pictureProblem until showEvent() finds the window shown.
    if (loaded.image.isNull())
        m_pictureProblem = loaded.why;
    else
        m_scene->setMapPicture(loaded.image);
}

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Put off to the event loop, so that the box does not open while the window is still handling
    // its own show event.
    if (!m_pictureProblem.isEmpty())
        QTimer::singleShot(0, this, &frmMain::reportPictureProblem);
}

void frmMain::reportPictureProblem()
{
    if (m_pictureProblem.isEmpty() || !isVisible() || platform::programEnded())
        return;
    // Over the window once it is on the screen, not on an empty screen
    // before it.
    if (!windowHandle() || !windowHandle()->isExposed()) {
        // Looks again every 50 ms until the window system has exposed the window. If the window is
        // hidden meanwhile the polling stops, and the next showEvent() takes it up, as the reason
        // has not been cleared.
        QTimer::singleShot(50, this, &frmMain::reportPictureProblem);
        return;
    }
    // The reason is taken out before the box opens. The box lets other events run, and a second
    // call queued by then must find nothing left to report.
    const QString why = std::exchange(m_pictureProblem, QString());
    std::fprintf(stderr, "cityinfo: the map picture did not open: %s\n", qPrintable(why));
    // The values are the positions of the buttons in the list below, so the two must be changed
    // together.
    enum { Restore, Other, Keep };
    const int answer = platform::ChoiceBox(
        QStringLiteral("地图图片没有打开, 地图显示程序自带的图片:\n%1\n\n"
                       "“恢复自带图片”: 以后都显示程序自带的图片。\n“确定”: 下次启动时再试这个图片。")
            .arg(why),
        platform::vbExclamation, {QStringLiteral("恢复自带图片"), QStringLiteral("更换地图图片…"), QStringLiteral("确定")},
        Keep, Keep, this);
    if (answer == Restore)
        restoreShippedPicture();
    else if (answer == Other)
        mnuMapPicture_Click();
}

void frmMain::restoreShippedPicture()
{
    // An image without content stands for the shipped picture. The empty path stored with it has
    // the same effect at the next start, where loadMapSettings() returns before loading anything.
    m_scene->setMapPicture(QImage());
    modIni::WriteIniValue(kMapPictureKey, QString());
}

void frmMain::mnuMapTitle_Click()
{
    const QString typed =
        platform::InputBox(QStringLiteral("输入地图的标题 (显示在地图上、快照和打印页上)"), picMap()->title(), this).trimmed();
    // Cancel, or nothing typed, changes nothing.
    if (!typed.isEmpty())
        setMapTitle(typed);
}

bool frmMain::setMapTitle(const QString &title)
{
    // Checked before anything changes: a title that is too long leaves both the setting and the
    // map as they were, and the caller gets false.
    if (!fitsSettings(title)) {
        platform::MsgBox(QStringLiteral("地图标题超过 78 个字节 (39 个汉字), 下次启动时不能完整读出, 标题没有改变。"),
                         platform::vbExclamation, this);
        return false;
    }
    modIni::WriteIniValue(kMapTitleKey, title);
    picMap()->setTitle(title);
    return true;
}

bool frmMain::openMapPicture(const QString &path)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const mappicture::Loaded loaded = mappicture::load(path);
    // Restored before the result is looked at, so that no message box comes up under the wait
    // cursor.
    QGuiApplication::restoreOverrideCursor();
    if (loaded.image.isNull()) {
        platform::MsgBox(QStringLiteral("地图图片没有更换: ") + loaded.why, platform::vbInformation, this);
        return false;
    }
    m_scene->setMapPicture(loaded.image);
    // Stored as an absolute path, since a relative one would depend on the folder the next start
    // happens to run in.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!fitsSettings(absolute)) {
        platform::MsgBox(QStringLiteral("地图图片的路径超过 78 个字节, 下次启动时不能再找到它, 地图将显示程序自带的图片。"
                                        "请把图片放在路径较短的文件夹里再更换一次。"),
                         platform::vbInformation, this);
        // Emptied rather than left alone. The previous path would otherwise bring back the
        // previous picture at the next start, against what the message says. The result is still
        // true, because the map does show the new picture now.
        modIni::WriteIniValue(kMapPictureKey, QString());
        return true;
    }
    modIni::WriteIniValue(kMapPictureKey, absolute);
    return true;
}

void frmMain::mnuMapPicture_Click()
{
    const QString stored = modIni::ReadIniValue(kMapPictureKey);
    // The file box opens in the folder of the current picture, or in the home folder while the
    // shipped one is in use.
    const QString folder = stored.isEmpty() ? QDir::homePath() : QFileInfo(stored).absolutePath();
    const QString path = platform::prompter().openFileName(
        folder, QStringLiteral("图片 (*.jpg *.jpeg *.png *.bmp *.tif *.tiff);;所有文件 (*)"),
        QStringLiteral("更换地图图片"), this);
    if (!path.isEmpty() && openMapPicture(path))
        georefcommands::offerFromPicture(this, path);
}

void frmMain::mnuCalibrateScale_Click()
{
    // A line each, so that the box breaks no word.
    platform::MsgBox(QStringLiteral("请在地图上依次点击两个点,\n然后输入这两点之间的实际距离(米)。\n按 Esc 键取消。"),
                     platform::vbInformation, this);
    // Returns at once; calibrateBetween() runs when the second point has been clicked, and does
    // not run if the clerk cancels.
    m_view->pickTwoPoints([this](const QPointF &a, const QPointF &b) { calibrateBetween(a, b); });
}

void frmMain::calibrateBetween(const QPointF &a, const QPointF &b)
{
    // scaleText() takes twips, the unit of the stored factor. Two points 3000 twips apart with 600
    // metres typed give a factor of 600 / 3000 = 0.2, so a later distance of 1500 twips reads as
    // 300 metres.
    const QPointF aTwips = a * platform::kTwipsPerPixel;
    const QPointF bTwips = b * platform::kTwipsPerPixel;
    if (aTwips == bTwips) {
        m_view->clearPickedPoints();
        platform::MsgBox(QStringLiteral("两个点是同一个点, 比例尺没有改变。"), platform::vbInformation, this);
        return;
    }
    const QString typed = platform::InputBox(QStringLiteral("输入这两点之间的实际距离(米)"), QString(), this);
    // Cleared only once the box has closed, so the two points stay while the clerk types the
    // distance between them. This comes before the test for cancel, so that they go in that case
    // too.
    m_view->clearPickedPoints();
    if (typed.trimmed().isEmpty())
        return; // cancelled
    const auto metres = calibration::parseMetres(typed);
    // Text that is no number above 0 gives no metres, and scaleText() is then not called. Both
    // failures come out as an empty scale and share the message below.
    const auto scale = metres ? calibration::scaleText(aTwips, bTwips, *metres) : std::nullopt;
    if (!scale) {
        platform::MsgBox(QStringLiteral("距离必须是大于 0 的数, 比例尺没有改变。"), platform::vbInformation, this);
        return;
    }
    modIni::WriteIniValue(QStringLiteral("scale"), *scale);
    // The stored text stays the factor the distance window reads; the clerk
    // reads the ratio of this screen.
    const QScreen *shown = screen();
    const double dipPerInch = shown->physicalDotsPerInch() / shown->devicePixelRatio();
    platform::MsgBox(QStringLiteral("比例尺已标定为 ") +
                         calibration::ratioText(*app::scaleFactor(*scale), dipPerInch > 0 ? dipPerInch : 96),
                     platform::vbInformation, this);
}

void frmMain::Form_Load()
{
    // Connected before the load starts, so that its result cannot be missed. Queued, so that the
    // report opens after the model has finished with the load.
    connect(m_model, &map::MapModel::loaded, this, [this](bool ok, const QString &why) {
        if (!ok && !platform::programEnded())
            platform::reportFailure(QStringLiteral("读取地图信息失败, 地图上的建筑物没有全部恢复: "), why, this);
    }, Qt::QueuedConnection);
    m_model->LoadMapItems();
    // The settings change the model, the view and the picture, so they are left alone when the
    // load has ended the program.
    if (!platform::programEnded())
        loadMapSettings();
}

void frmMain::showDatabaseState()
{
    // What the database is doing that the clerk waits for, the most
    // pressing first.
    QString text;
    // A lost connection hides both counters, and a silent server hides a wait for other users:
    // with m_silentSeconds at 4 and m_waitSeconds at 9, the line about the silent server with its
    // 4 seconds is shown.
    if (!m_model->database()->isConnected())
        text = m_nextTry.isValid() ? QStringLiteral("与服务器的连接已断开，正在重新连接…（下次尝试 %1）")
                                         .arg(m_nextTry.toString(QStringLiteral("HH:mm:ss")))
                                   : QStringLiteral("与服务器的连接已断开，正在重新连接…");
    else if (m_silentSeconds > 0)
        text = QStringLiteral("数据库服务器没有回答… %1 秒").arg(m_silentSeconds);
    else if (m_waitSeconds > 0)
        text = QStringLiteral("等待其他用户释放数据库… %1 秒").arg(m_waitSeconds);
    // The status bar comes for the wait (and the coordinates of a
    // georeferenced map): the window keeps its specified look otherwise.
    if (!m_wait) {
        // QMainWindow makes its status bar at the first call of statusBar(). Returning here avoids
        // that call as long as there has been nothing to say.
        if (text.isEmpty())
            return;
        m_wait = new QLabel(this);
        m_wait->setObjectName(QStringLiteral("lblWait"));
        statusBar()->addPermanentWidget(m_wait);
    }
    m_wait->setText(text);
    m_wait->setVisible(!text.isEmpty());
    // The bar is shared with the georeference display, so it is hidden only when there is neither
    // a text nor a frame.
    if (!text.isEmpty())
        statusBar()->show();
    else if (!m_geoStatus->frame())
        statusBar()->hide();
}

void frmMain::askServerPassword(db::Refusal cause, const QString &why)
{
    if (platform::programEnded())
        return;
    db::Database *database = m_model->database();
    // The refusal is put into the form of a failed opening, which is what the login question
    // takes. That way it can be asked again in the middle of a session.
    db::Opened refused;
    refused.outcome = db::Opened::Outcome::WrongPassword;
    refused.cause = cause;
    refused.why = why;
    // Only a wrong password raises the count; another cause asks again with the count unchanged. A
    // successful connection sets it back to 0 in build().
    if (cause == db::Refusal::WrongPassword)
        ++m_passwordRefusals;
    const QString password = app::askPasswordAgain(database->target(), refused, m_passwordRefusals, this);
    // Empty text means that no password was given, and the database is left as it is.
    if (!password.isEmpty())
        database->setPassword(password);
}

void frmMain::showReadOnly()
{
    // The login may only read: nothing that writes is offered, and the
    // others' changes still come onto the map.
    setWindowTitle(QStringLiteral("城市基本信息（只读）"));
    for (const char *name : {"mnuRest", "mnuImport", "mnuGeoref", "mnuClearGeoref", "mnuUndo", "mnuRedo"})
        if (QAction *a = menuCommand(QString::fromLatin1(name)))
            a->setEnabled(false);
    m_scene->setReadOnly(true);
}

void frmMain::askToReopen()
{
    if (platform::programEnded())
        return;
    const QString path = m_model->database()->target().path;
    if (ShowMessage(QStringLiteral("数据库文件 %1 已被删除或被另一个文件替换, 程序不再使用它。\n要打开现在的这个文件吗?")
                        .arg(QDir::toNativeSeparators(path)),
                    platform::vbQuestion + platform::vbYesNo, this) != platform::vbYes)
        return;
    // Opens the same target again, which now means the file that has taken the place of the old
    // one at that path.
    m_model->database()->open(m_model->database()->target(), this, [this](const db::Opened &opened) {
        if (!opened.ok()) {
            platform::reportFailure(QStringLiteral("打开数据库失败: "), opened.why, this);
            return;
        }
        // The steps belong to the file that is gone, and undoing one would apply it to other data.
        // They are dropped before the new file's items are loaded.
        m_model->history()->stack()->clear();
        m_model->LoadMapItems();
    });
}

void frmMain::mnuSetScale_Click()
{
    const QString scale = modIni::ReadIniValue(QStringLiteral("scale"), QStringLiteral("1:100"));
    // The message does not end the command: the faulty text is offered in the box that follows,
    // where it can be corrected.
    if (!scale.contains(QLatin1Char(':')))
        ShowMessage(QStringLiteral("比例尺格式错误!"), platform::vbInformation, this);
    const QString answer = platform::InputBox(QStringLiteral("输入您的地图比例"), scale, this);
    // The input box gives empty text for 取消: the scale stays as it was.
    if (answer.isEmpty())
        return;
    modIni::WriteIniValue(QStringLiteral("scale"), answer);
}

QString frmMain::resetQuestion(const QString &copyNote)
{
    const QString question = QStringLiteral("您是否要清空数据库? 是后,将删除库内所有的数据");
    return copyNote.isEmpty() ? question : question + QStringLiteral("\n\n") + copyNote;
}

namespace {

// What the clerk sees while a copy of the database is made and what comes
// after it runs: the window stays painted, and waits for it (from half a
// second on).
QPointer<QProgressDialog> showBusy(QWidget *owner, const QString &text)
{
    // The range 0 to 0 makes an indicator that only shows activity, as the length of the job is
    // not known.
    auto *busy = new QProgressDialog(text, QString(), 0, 0, owner);
    busy->setObjectName(QStringLiteral("BackupProgress"));
    busy->setWindowTitle(platform::appTitle());
    busy->setCancelButton(nullptr);
    busy->setWindowModality(Qt::WindowModal);
    busy->setMinimumDuration(500);
    // The dialog deletes itself when closed, and its owner may delete it earlier. That is why it
    // is passed on as a QPointer, which becomes null in both cases.
    busy->setAttribute(Qt::WA_DeleteOnClose);
    platform::keepAboveProgramWindows(busy);
    return busy;
}

void closeBusy(const QPointer<QProgressDialog> &busy)
{
    // Null when the dialog has already gone. A job that ends within the half second closes it
    // before it was ever shown.
    if (busy)
        busy->close();
}

QString countsText(const db::BackupCopy &copy)
{
    return QStringLiteral("%1 个图标, %2 条记录").arg(copy.items()).arg(copy.records());
}

} // namespace

void frmMain::mnuRest_Click()
{
    // Enter keeps the data: emptying it must be chosen. The clerk may
    // export everything first, and is asked again once the export is over.
    enum { ExportFirst, Empty, Keep };
    // In the order of the enum above, whose values are compared with the answer.
    const QStringList buttons = {QStringLiteral("先导出(&E)…"), QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")};
    const QString copyNote = QStringLiteral("清空之前, 库内数据自动备份到 %1 (保留最近 %2 份), 可以用“恢复备份…”恢复。")
                                 .arg(db::backupPlace(m_model->database()->target()))
                                 .arg(db::kBackupsKept);
    const int answer = platform::ChoiceBox(resetQuestion(copyNote), platform::vbQuestion, buttons, Keep, Keep, this);
    if (answer == ExportFirst && !platform::programEnded()) {
        exchange::runExport(this, m_model->database(), [this] {
            // Queued, so that the question comes up after the export has returned and not from
            // inside its last step. It starts the whole command again, with a fresh choice.
            QMetaObject::invokeMethod(this, &frmMain::mnuRest_Click, Qt::QueuedConnection);
        });
        return;
    }
    if (answer != Empty)
        return;
    struct Emptied
    {
        bool ok = false;
        QString why;
        db::BackupCopy copy;
    };
    // A copy first; then all rows go, or none: a reset that stops halfway
    // would leave map items without their records. One that cannot make
    // its copy empties nothing.
    const QPointer<QProgressDialog> busy = showBusy(this, QStringLiteral("正在备份并清空数据库…"));
    // The first lambda does the database work and captures nothing of the window. What the second
    // one needs to tell the clerk comes to it in Emptied.
    m_model->database()->run<Emptied>(
        this,
        [](db::Session &s) {
            Emptied e;
            e.ok = db::writeAfterBackup(
                s, QStringLiteral("清空数据库之前"),
                [&](QString *why) {
                    for (const QString &table : data::requiredTables()) {
                        QSqlQuery q(s.connection());
                        // A table name cannot be bound as a parameter, so it goes into the text,
                        // quoted as the database in use wants it. The first delete that fails ends
                        // the loop and makes writeAfterBackup() report failure.
                        if (!q.exec(QStringLiteral("delete from ") + s.dialect().quoted(table)))
                            return s.failed(q, why);
                    }
                    return true;
                },
                &e.copy, &e.why);
            return e;
        },
        [this, busy](Emptied e) {
            // Closed before any message opens, since the busy dialog is kept above the program's
            // windows and would cover it.
            closeBusy(busy);
            if (!e.ok) {
                platform::reportFailure(QStringLiteral("清空数据库失败, 库内数据没有改变: "), e.why, this);
                return;
            }
            // The map is not loaded again here, as it is after a restore: the program ends once
            // the clerk has closed the message.
            ShowMessage(QStringLiteral("初始化完毕,请重新运行本程序"), platform::vbInformation, this);
            platform::endProgram(0);
        });
}

void frmMain::mnuRestoreBackup_Click()
{
    struct Listed
    {
        bool ok = false;
        QString why;
        QList<db::BackupCopy> copies;
    };
    const QString place = db::backupPlace(m_model->database()->target());
    m_model->database()->run<Listed>(
        this,
        [](db::Session &s) {
            Listed l;
            l.ok = db::listBackups(s, &l.copies, &l.why);
            return l;
        },
        [this, place](Listed l) {
            if (!l.ok) {
                platform::reportFailure(QStringLiteral("读取备份失败: "), l.why, this);
                return;
            }
            // No backups is not a failure; the clerk is told when they are made and where they are
            // kept.
            if (l.copies.isEmpty()) {
                platform::MsgBox(QStringLiteral("还没有备份。清空数据库、导入之前, 库内数据自动备份到 %1。").arg(place),
                                 platform::vbInformation, this);
                return;
            }
            RestoreBackupDialog dialog(l.copies, place, this);
            // Accepting the dialog with no backup chosen ends the command just as cancelling does.
            if (platform::prompter().runDialog(&dialog, this) != QDialog::Accepted || !dialog.chosen())
                return;
            restoreBackup(*dialog.chosen());
        });
}

void frmMain::restoreBackup(const db::BackupCopy &copy)
{
    // Made into text once, as the same time appears in the question and in the message after the
    // restore.
    const QString when = RestoreBackupDialog::timeText(copy.made);
    enum { Restore, Keep };
    const int answer = platform::ChoiceBox(
        QStringLiteral("用 %1 的备份 (%2, %3) 替换库内现在的全部数据吗?\n\n"
                       "其他用户的地图也随之改变。恢复之前, 库内现在的数据自动备份到 %4。")
            .arg(when, copy.reason, countsText(copy), db::backupPlace(m_model->database()->target())),
        platform::vbQuestion, {QStringLiteral("恢复(&R)"), QStringLiteral("取消")}, Keep, Keep, this);
    if (answer != Restore)
        return;
    struct Restored
    {
        bool ok = false;
        QString why;
        db::BackupCopy restored;
        db::BackupCopy before;
    };
    const QPointer<QProgressDialog> busy = showBusy(this, QStringLiteral("正在恢复备份…"));
    // The job takes along the id and the follow-up the time text, both by value. `copy` belongs to
    // the caller's dialog and may be gone by the time they run.
    m_model->database()->run<Restored>(
        this,
        [id = copy.id](db::Session &s) {
            Restored r;
            r.ok = db::restoreBackup(s, id, QStringLiteral("恢复备份之前"), &r.restored, &r.before, &r.why);
            return r;
        },
        [this, busy, when](Restored r) {
            closeBusy(busy);
            if (!r.ok) {
                platform::reportFailure(QStringLiteral("恢复备份失败, 库内数据没有改变: "), r.why, this);
                return;
            }
            // The map as it is stored now; its steps were of the data replaced.
            m_model->history()->stack()->clear();
            m_model->LoadMapItems();
            platform::MsgBox(QStringLiteral("已恢复 %1 的备份: %2。").arg(when, countsText(r.restored)),
                             platform::vbInformation, this);
        });
}

void frmMain::mnuExport_Click()
{
    exchange::runExport(this, m_model->database());
}

void frmMain::mnuImport_Click()
{
    importTable({});
}

void frmMain::importTable(const QString &path)
{
    // The menu command comes without a path and goes to runImport(); a dropped file already has
    // one and goes straight to importFile().
    if (path.isEmpty())
        exchange::runImport(this, m_model);
    else
        exchange::importFile(this, m_model, path);
}

void frmMain::openDroppedFile(FileDrop::Kind kind, const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    switch (kind) {
    case FileDrop::Kind::Picture:
        if (platform::MsgBox(tr("把“%1”作为地图图片吗?").arg(shown), platform::vbYesNo | platform::vbQuestion, this) ==
            platform::vbYes)
            openMapPicture(path);
        return;
    case FileDrop::Kind::Table:
        importTable(path);
        return;
    case FileDrop::Kind::Database:
    case FileDrop::Kind::AccessDatabase:
        // QFileInfo compares the places the paths lead to and not their text, so a relative and an
        // absolute path to the open database count as the same file.
        if (const clsCurrentDb *db = CurrentDb();
            db && QFileInfo(app::dataSourceOf(ConnString())) == QFileInfo(path)) {
            platform::MsgBox(tr("“%1”就是现在打开的数据库。").arg(shown), platform::vbInformation, this);
            return;
        }
        if (platform::MsgBox((kind == FileDrop::Kind::Database
                                  ? tr("打开数据库“%1”吗? 程序将在这个数据库上重新启动, 本窗口关闭。")
                                  : tr("“%1”是 Access 格式的数据库。打开它吗? 程序将在它上面重新启动(启动时询问是否转换), "
                                       "本窗口关闭。"))
                                 .arg(shown),
                             platform::vbYesNo | platform::vbQuestion, this) != platform::vbYes)
            return;
        // The new run is started before this window closes. If it cannot start, the clerk keeps
        // the window and the database that are open.
        if (!platform::startAnotherRun({path})) {
            platform::reportFailure(tr("没有打开“%1”: ").arg(shown), tr("程序不能再启动一次"), this);
            return;
        }
        close();
        return;
    case FileDrop::Kind::None:
        return;
    }
}

void frmMain::mnuFindRecord_Click()
{
    exchange::showRecordSearch(this, m_model->database(), [this](const QString &categoryKey, int index) {
        // A hit is turned into the key of its map item. A category and number that make no valid
        // key leave the map as it is.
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
    // GetPic() has already reported the failure. Going on would show or print the snapshot before
    // this one, which is still in place.
    if (!written)
        return;
    // Mode 1 shows the saved file in the program's own viewer. Mode 2 gives the same file to the
    // desktop's program, and when that fails the clerk is offered the print preview instead.
    if (m_picMode == 1)
        platform::showWindowOnce(QStringLiteral("frmTest"), [] { return new frmTest; });
    else
        modIni::ShellOpen(snapshotPath(), this, [this](const QString &why) { offerPrintPreview(why); });
}

void frmMain::offerPrintPreview(const QString &why)
{
    std::fprintf(stderr, "cityinfo: the snapshot was not opened for printing: %s\n", qPrintable(why));
    // The answer is the position of the button: 0 opens the preview, 1 leaves it at that.
    const int answer = platform::ChoiceBox(
        QStringLiteral("地图快照没有打开, 不能从那里打印:\n%1\n%2\n\n可以用“打印预览…”打印地图。")
            .arg(QDir::toNativeSeparators(snapshotPath()), why),
        platform::vbExclamation, {QStringLiteral("打印预览…"), QStringLiteral("取消")}, 0, 1, this);
    if (answer == 0)
        MapPrint::preview(this);
}

QString frmMain::snapshotPath()
{
    return frmTest::snapshotPath(); // where the viewer reads it
}

QSize frmMain::snapshotSize(double widthTwips, double heightTwips)
{
    // The factor 2.6 / 40 is 0.065 pixels a twip: 6000 twips give 390 pixels. In the default
    // rounding mode nearbyint() takes a half to the even number, so 100 twips give 6.5 and become
    // 6.
    return {int(std::nearbyint(widthTwips * 2.6 / 40)), int(std::nearbyint(heightTwips * 2.6 / 40))};
}

bool frmMain::GetPic()
{
    const QRect map = picMap()->geometry();
    // What the screen shows there: the picture, its label and the items
    // lying over it, all drawn by the map's view; not the window's own grey
    // past the picture's edge.
    QRect area(map.topLeft(), snapshotSize(pixelsToTwips(map.width()), pixelsToTwips(map.height())));
    // The picture's rectangle is in the scene, so it goes through the view's transform, which
    // includes zoom and scrolling. It is then cut to the part of the viewport that can be seen.
    const QRect shown = m_view->viewportTransform().mapRect(QRectF(picMap()->mapRect())).toAlignedRect() & client()->rect();
    // Cut only where the two meet. With nothing in common the result would be an empty area, so
    // the uncut one is kept.
    if (area.intersects(shown))
        area &= shown;
    const QSize size = area.size();
    QImage shot = client()->grab(area).toImage();
    // On a screen with a pixel ratio of 2, an area of 400 x 300 is grabbed as 800 x 600. Scaling
    // it back keeps the snapshot's size the same on every screen.
    if (shot.size() != size)
        shot = shot.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    shot = shot.convertToFormat(QImage::Format_RGB32);
    // Put on the clipboard before the file is written, so the picture can still be pasted when
    // saving fails.
    QGuiApplication::clipboard()->setImage(shot);

    // Written aside and put in place whole: a full disk leaves the previous
    // snapshot, which the viewer and the desktop's program still open.
    platform::AtomicFile file(snapshotPath());
    QImageWriter writer(&file, "bmp");
    // Each step runs only if the one before it succeeded, so a snapshot that is not fully written
    // never reaches commit().
    if (file.open() && writer.write(shot) && file.commit())
        return true;
    // The file's own reason comes first, as the writer knows only that its device failed. It is
    // read before discard() gives the file up.
    const QString why = file.fileError().isSet() ? file.fileError().reason() : writer.errorString();
    file.discard();
    platform::reportFailure(QStringLiteral("保存地图快照失败: ") + snapshotPath() + QStringLiteral(": "), why, this);
    return false;
}

void frmMain::applyResizeRule()
{
    // The rule works on the outside of the window, frame and title bar included, measured in
    // twips. An outside of 11300 x 10200 gives a map of 10000 x 9600 with its left edge at 1095,
    // which leaves 205 to the right.
    const QSize outer = frameGeometry().size();
    const double outerWidth = pixelsToTwips(outer.width());
    const double outerHeight = pixelsToTwips(outer.height());
    QRect g = picMap()->geometry();
    g.moveLeft(twipsToPixels(1095));
    // In a window too low for the rule the map keeps the height it had, as a negative one would
    // turn the rectangle inside out. The width below is handled the same way.
    if (const double h = outerHeight - 600; h >= 0)
        g.setHeight(twipsToPixels(h));
    g.moveTop(twipsToPixels(100));
    if (const double w = outerWidth - 1300; w >= 0)
        g.setWidth(twipsToPixels(w));
    picMap()->setGeometry(g);
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    // Qt holds back the resize made in build() until the window is first shown. By then the scene
    // exists, which applyResizeRule() needs for its picture.
    QMainWindow::resizeEvent(event);
    applyResizeRule();
}

// Reached from the window's close box, from the exit command and after openDroppedFile() has
// started another run, so what must happen before the end belongs here.
void frmMain::closeEvent(QCloseEvent *event)
{
    // Closing the main window by any means ends the program at once; an
    // item just moved with the arrow keys is stored first.
    m_scene->finishNudge();
    event->accept();
    platform::endProgram(0);
}
