#pragma once
// The main window: the satellite map, the palette of ten category icons down
// the left edge, and the menu bar with every command of the program.
// Commands that open windows of other subsystems are announced as signals;
// the program connects them to those windows.

#include "data/Catalogue.h"
#include "workspace/FileDrop.h"

#include <QAction>
#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <memory>

class GeoStatus;
class LabelItem;
class MapPicture;
class MapScene;
class MapView;
class QLabel;
namespace db {
class Database;
struct BackupCopy;
enum class Refusal;
}
namespace map {
class MapModel;
}

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    // Over the program's database (CurrentDb()).
    explicit frmMain(QWidget *parent = nullptr);
    // Over a database of its own (one clerk of several, in the tests).
    explicit frmMain(db::Database *database, QWidget *parent = nullptr);
    ~frmMain() override;

    // What the status bar says while a write waits for another user's lock,
    // for a server that does not answer, or while the connection to the
    // server is made again (nullptr before the first wait).
    QLabel *waitLabel() const { return m_wait; }

    // The window's client area, where the map's scene is shown: positions
    // are twips from its top-left corner.
    QWidget *client() const;
    MapView *mapView() const { return m_view; }
    MapScene *mapScene() const { return m_scene; }
    // Every placed item of the map; the other windows change them through it.
    map::MapModel *mapModel() const { return m_model; }
    // The pointer's coordinates and the map's georeference as read.
    GeoStatus *geoStatus() const { return m_geoStatus; }
    MapPicture *picMap() const;
    LabelItem *lblNode() const;
    QTimer *Timer1() { return &m_timer1; }
    // A menu command by its name (mnuHotel, mnuEnd ...).
    QAction *menuCommand(const QString &name) const { return m_commands.value(name); }

    // The resize rule for the map: left 1095, top 100, height = outer
    // height - 600, width = outer width - 1300 (twips); a size that comes out
    // negative leaves that dimension as it was.
    void applyResizeRule();

    // What the snapshot commands do after their timer tick: 1 shows the
    // viewer, anything else opens the file for printing.
    int PicMode() const { return m_picMode; }
    // The snapshot of the map area as the screen shows it: on the clipboard
    // and in ~temp.jpg (a BMP picture) in the program's folder. False, and
    // the user told why, when the file could not be written.
    bool GetPic();
    static QString snapshotPath();
    // The snapshot's size in pixels for a map area of the given outer size
    // in twips: 2.6 / 40 pixel a twip, halves to even.
    static QSize snapshotSize(double widthTwips, double heightTwips);

    // The map's picture: the clerk's own file, remembered under MapPicture,
    // or the shipped one. False, and the user told why, when the file cannot
    // be read; the map keeps what it showed.
    bool openMapPicture(const QString &path);
    // Back to the shipped picture, and MapPicture forgotten.
    void restoreShippedPicture();
    // The map's title (MapTitle): on the map's caption, so also in the
    // snapshot, and on the printed page. False, and the user told why, when
    // it is too long to be read back from the settings.
    bool setMapTitle(const QString &title);

    // The reset question. `copyNote`, when there is one, is a paragraph
    // saying where the copy of the data kept before emptying it lies.
    static QString resetQuestion(const QString &copyNote = {});
    // The scale taken from two points of the map (scene pixels): asks the
    // distance between them and stores the scale the distance window reads.
    void calibrateBetween(const QPointF &a, const QPointF &b);

Q_SIGNALS:
    // A category's menu command: shows its record window.
    void recordWindowRequested(const data::Category &category);
    void findBuildingRequested();
    void distanceRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    QAction *addCommand(QMenu *menu, const QString &name, const QString &caption,
                        const QKeySequence &shortcut = {});
    void Form_Load();
    void mnuSetScale_Click();
    void mnuRest_Click();
    void mnuRestoreBackup_Click();
    // Asks, then puts the copy back in place of every row.
    void restoreBackup(const db::BackupCopy &copy);
    void mnuAbout_Click();
    void mnuExport_Click();
    void mnuImport_Click();
    // The import of the CSV file at `path`; empty: the clerk chooses it.
    void importTable(const QString &path);
    // A file dropped on the window: a picture becomes the map's picture, a
    // CSV is imported, a database is opened by a new run of the program in
    // the place of this one; each after the clerk's yes.
    void openDroppedFile(FileDrop::Kind kind, const QString &path);
    void mnuFindRecord_Click();
    void mnuMapPicture_Click();
    void mnuMapTitle_Click();
    void reportPictureProblem();
    void offerPrintPreview(const QString &why);
    void mnuCalibrateScale_Click();
    void buildMapMenus(QMenu *find, QMenu *view);
    void loadMapSettings();
    void startSnapshot(int picMode);
    void Timer1_Timer();

    void build(db::Database *database);
    void showDatabaseState();
    void askServerPassword(db::Refusal cause, const QString &why);
    void showReadOnly();
    void askToReopen();

    std::unique_ptr<db::Database> m_noDatabase; // when the program's could not be opened
    map::MapModel *m_model;
    QLabel *m_wait = nullptr;
    int m_waitSeconds = 0;
    int m_silentSeconds = 0;
    QDateTime m_nextTry;
    int m_passwordRefusals = 0;
    MapScene *m_scene;
    MapView *m_view;
    QTimer m_timer1;
    QHash<QString, QAction *> m_commands;
    std::array<QAction *, data::kCategoryCount> m_layers{};
    int m_picMode = 0;
    // Why the remembered picture did not open, told once the window shows.
    QString m_pictureProblem;
    GeoStatus *m_geoStatus = nullptr;
};
