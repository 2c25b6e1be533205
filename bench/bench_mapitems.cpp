// The map with many items, laid out three ways: dense (every item in the
// window, as a clerk's busy quarter), spread (over 20,000 x 15,000 pixels,
// as a whole city) and a pile (every item at one spot, as an import with a
// shared default place leaves them).
//
// Each floor is the least work the case needs, computed apart from the
// program: the rows read with their stamps through SQLite's own C API, and
// only the items of which a pixel shows drawn (which ones is found by
// rasterising their coverage, top item first), once each. Starts run in
// processes of their own (this program started again with --start or
// --floor), so that each time and peak memory is its own; the other cases
// run on a main window made here.

#include "BenchMemory.h"
#include "BenchDatabase.h"
#include "BenchSupport.h"

#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"
#include "data/MapItemId.h"
#include "db/Schema.h"
#include "map/MapModel.h"
#include "mapitem/usrItem.h"
#include "platform/Shell.h"
#include "platform/Twips.h"
#include "workspace/MapPrint.h"
#include "workspace/MapScene.h"
#include "workspace/MapView.h"
#include "workspace/frmMain.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>

#include <cstring>
#include <malloc.h>

namespace {

constexpr QSize kWindow(1280, 1000);
constexpr QSize kItemPixels(73, 36);

enum class Layout { Dense, Spread, Pile, Far };

quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Where the i-th item of a family stands, pixels.
QPoint placeOf(Layout layout, int category, int i)
{
    const quint64 h = mix(quint64(category) << 32 | quint32(i));
    switch (layout) {
    case Layout::Dense: return {int(80 + h % 900), int(10 + (h >> 20) % 600)};
    case Layout::Spread: return {int(h % 20000), int((h >> 24) % 15000)};
    case Layout::Pile: return {300, 300};
    case Layout::Far: return {int(40000 + h % 20000), int((h >> 24) % 15000)};
    }
    return {};
}

// tblMap with `perCategory` items in each family (indexes 1..n), each with
// its record.
bool fill(const QString &path, Layout layout, int perCategory)
{
    return bench::fillDatabase(path, [&](QSqlDatabase &db) {
        QSqlQuery map(db);
        map.prepare(QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"));
        bool ok = true;
        for (int c = 0; c < data::kCategoryCount; ++c) {
            const data::Category &cat = data::categories()[size_t(c)];
            QSqlQuery rec(db);
            rec.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(data::bracketed(cat.caption), data::bracketed(cat.nameColumn)));
            for (int i = 1; ok && i <= perCategory; ++i) {
                const QString name = cat.caption + QString::number(i + 1);
                const QPoint at = placeOf(layout, c, i);
                map.addBindValue(data::ctlName(cat.key, i));
                map.addBindValue(name);
                map.addBindValue(15.0 * at.y());
                map.addBindValue(15.0 * at.x());
                rec.addBindValue(name);
                ok = map.exec() && rec.exec();
            }
        }
        // As cityinfo-initdb makes a database, and as every database is once
        // the program has written to it: the rows carry their stamps.
        QString why;
        return ok && db::ensureMapExtras(db, &why);
    });
}

// ---- the floors' own reading and drawing -------------------------------------

const char *const kStampJoin =
    "Select m.CtlName, m.ItemName, m.Left, m.Top, l.Stamp From tblMap m Left Join tblMapLive l On l.CtlName = m.CtlName";

// One row as the floor keeps it: the texts in buffers, the numbers as read.
struct RawRows
{
    std::string ctlNames, names;
    std::vector<quint32> ctlAt, nameAt;
    std::vector<double> left, top;
    std::vector<qint64> stamp;
};

// Every row of tblMap with its stamp, through SQLite's C API.
bool readRaw(const QString &path, RawRows *rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt *st = nullptr;
    bool ok = sqlite3_prepare_v2(db, kStampJoin, -1, &st, nullptr) == SQLITE_OK;
    int rc = SQLITE_ROW;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        rows->ctlAt.push_back(quint32(rows->ctlNames.size()));
        rows->ctlNames.append(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
        rows->nameAt.push_back(quint32(rows->names.size()));
        rows->names.append(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)), size_t(sqlite3_column_bytes(st, 1)));
        rows->left.push_back(sqlite3_column_double(st, 2));
        rows->top.push_back(sqlite3_column_double(st, 3));
        rows->stamp.push_back(sqlite3_column_int64(st, 4));
    }
    ok = ok && rc == SQLITE_DONE;
    if (!ok)
        std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

// An item as the floor draws it: its name and its rectangle in pixels, in
// stacking order (category, then index; the last lies on top).
struct Item
{
    int category = 0;
    int index = 0;
    QString name;
    QRect rect;
    friend bool operator<(const Item &a, const Item &b)
    {
        return a.category != b.category ? a.category < b.category : a.index < b.index;
    }
};

// The items the rows stand for, as the map holds them (the template's index
// 0 and the last index are none), in stacking order.
std::vector<Item> itemsOf(const RawRows &rows)
{
    std::vector<Item> items;
    for (size_t r = 0; r < rows.left.size(); ++r) {
        const std::string_view ctl(rows.ctlNames.data() + rows.ctlAt[r],
                                   (r + 1 < rows.ctlAt.size() ? rows.ctlAt[r + 1] : rows.ctlNames.size()) - rows.ctlAt[r]);
        for (int c = 0; c < data::kCategoryCount; ++c) {
            const QByteArray key = data::categories()[size_t(c)].key.toLatin1();
            if (ctl.size() <= size_t(key.size()) || ctl.compare(0, size_t(key.size()), key.constData()) != 0)
                continue;
            const int index = std::atoi(std::string(ctl.substr(size_t(key.size()))).c_str());
            if (index <= 0 || index >= data::kMaxIndex)
                break;
            const size_t nameEnd = r + 1 < rows.nameAt.size() ? rows.nameAt[r + 1] : rows.names.size();
            const QString name = QString::fromUtf8(rows.names.data() + rows.nameAt[r], qsizetype(nameEnd - rows.nameAt[r]));
            const QPoint at(int(std::lround(rows.left[r] / 15)), int(std::lround(rows.top[r] / 15)));
            items.push_back({c, index, name, QRect(at, kItemPixels)});
            break;
        }
    }
    std::sort(items.begin(), items.end());
    return items;
}

// Which pixels of an area are covered already, a bit each.
class Coverage
{
public:
    explicit Coverage(const QRect &area) : m_area(area), m_words((area.width() + 63) / 64), m_bits(size_t(m_words) * size_t(std::max(0, area.height()))) {}

    // True when some pixel of `r` (within the area) was not covered yet;
    // covers them all.
    bool coverAny(const QRect &rect)
    {
        const QRect r = rect.intersected(m_area).translated(-m_area.topLeft());
        if (r.isEmpty())
            return false;
        bool any = false;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            quint64 *row = &m_bits[size_t(y) * size_t(m_words)];
            for (int x = r.left(); x <= r.right();) {
                const int word = x / 64, bit = x % 64;
                const int n = std::min(64 - bit, r.right() - x + 1);
                const quint64 mask = (n == 64 ? ~0ull : ((1ull << n) - 1)) << bit;
                any |= (row[word] & mask) != mask;
                row[word] |= mask;
                x += n;
            }
        }
        return any;
    }
    // How many pixels of `rect` are not covered.
    int bareIn(const QRect &rect) const
    {
        int bare = 0;
        const QRect r = rect.intersected(m_area).translated(-m_area.topLeft());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                bare += (m_bits[size_t(y) * size_t(m_words) + size_t(x / 64)] >> (x % 64) & 1) ? 0 : 1;
        return bare;
    }

private:
    QRect m_area;
    int m_words;
    std::vector<quint64> m_bits;
};

// The items of which a pixel shows in `area`, bottom first; `onTop` lies
// above them all (a lifted item).
std::vector<const Item *> showingIn(const std::vector<Item> &items, const QRect &area, const QRect &onTop = {})
{
    Coverage coverage(area);
    if (!onTop.isNull())
        coverage.coverAny(onTop);
    std::vector<const Item *> shown;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->rect.intersects(area) && coverage.coverAny(it->rect))
            shown.push_back(&*it);
    std::reverse(shown.begin(), shown.end());
    return shown;
}

// The icon and caption of one item, drawn as the floor draws them.
void drawItem(QPainter &p, const QPixmap &icon, const QFont &font, const QString &name, const QPoint &at)
{
    p.fillRect(QRect(at, kItemPixels), QColor(212, 208, 200));
    p.drawPixmap(QRect(at + QPoint(25, 0), QSize(24, 24)), icon);
    QTextLayout layout(name, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    layout.draw(&p, QPointF(at.x() + (73 - line.naturalTextWidth()) / 2, at.y() + 24));
}

struct Face
{
    QPixmap icon = usrItem::categoryPicture(QStringLiteral("usrHotel"));
    QFont font = platform::songTiFont(9);
};

// ---- starts, each in a process of its own -------------------------------------

// Runs the event loop until the widget has been painted once more.
void waitForPaint(QWidget *widget)
{
    struct Watch : QObject
    {
        bool painted = false;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                painted = true;
            return false;
        }
    } watch;
    widget->installEventFilter(&watch);
    for (int i = 0; i < 100000 && !watch.painted; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The paint event has been taken; let it be drawn.
    QCoreApplication::processEvents();
    widget->removeEventFilter(&watch);
}

// The child: the main window made, shown and painted; prints its time and
// the process's peak memory.
int startChild(const QString &folder)
{
    platform::setProgramFolderOverride(folder);
    QElapsedTimer t;
    t.start();
    auto w = std::make_unique<frmMain>();
    w->resize(kWindow);
    w->show();
    waitForPaint(w->client());
    std::printf("%.3f %lld %d\n", double(t.nsecsElapsed()) / 1e6, qint64(bench::statusKb("VmHWM:")), w->mapModel()->count());
    std::fflush(stdout);
    w.reset();
    releaseCurrentDb();
    return 0;
}

// The floor of a start, in a child: every row read with its stamp, and
// the items listed in `shownFile` (those of which a pixel shows in the
// window, bottom first) drawn into a window-sized image.
int floorChild(const QString &path, const QString &shownFile)
{
    QFile f(shownFile);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QList<QByteArray> head = f.readLine().trimmed().split(' ');
    const QSize view(head.value(0).toInt(), head.value(1).toInt());
    std::vector<std::pair<QPoint, QString>> shown;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 3)
            shown.push_back({QPoint(parts[0].toInt(), parts[1].toInt()), QString::fromUtf8(line.mid(parts[0].size() + parts[1].size() + 2))});
    }
    const Face face;
    const double ms = bench::msOf([&] {
        RawRows rows;
        if (!readRaw(path, &rows))
            std::fprintf(stderr, "bench: reading %s failed\n", qPrintable(path));
        QImage image(view, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        for (const auto &[at, name] : shown)
            drawItem(p, face.icon, face.font, name, at);
    });
    std::printf("%.3f\n", ms);
    return 0;
}

// What a run of this program in a process of its own printed.
QByteArray runChild(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    child.waitForFinished(600000);
    return child.readAllStandardOutput().trimmed();
}

struct Start
{
    double ms = 0;
    double peakMb = 0;
    int items = 0;
};

Start startOnce(const QString &program, const QString &folder)
{
    const QList<QByteArray> parts = runChild(program, {QStringLiteral("--start"), folder}).split(' ');
    return {parts.value(0).toDouble(), parts.value(1).toDouble() / 1024, parts.value(2).toInt()};
}

Start median(std::vector<Start> all)
{
    std::sort(all.begin(), all.end(), [](const Start &a, const Start &b) { return a.ms < b.ms; });
    return all[all.size() / 2];
}

QString dbOf(const QTemporaryDir &d)
{
    return d.filePath(QStringLiteral("Data.mdb"));
}

// The map view's size in a main window of kWindow, and the main window
// for the cases that run here.
std::unique_ptr<frmMain> mainWindowOn(const QString &folder)
{
    platform::setProgramFolderOverride(folder);
    auto w = std::make_unique<frmMain>();
    w->resize(kWindow);
    w->show();
    waitForPaint(w->client());
    return w;
}

void closeMainWindow(std::unique_ptr<frmMain> &w)
{
    w.reset();
    releaseCurrentDb();
    QCoreApplication::processEvents();
}

// The start against its floor, in turn with empty starts and floors so that
// all three see the same machine; what is left after the empty start is
// the items' part.
bool startCase(const QString &self, const QTemporaryDir &empty, const QTemporaryDir &dir, const char *label, QSize view,
               double *peakAboveEmpty = nullptr)
{
    RawRows rows;
    readRaw(dbOf(dir), &rows);
    const std::vector<Item> items = itemsOf(rows);
    const std::vector<const Item *> shown = showingIn(items, QRect(QPoint(0, 0), view));
    const QString shownFile = dir.filePath(QStringLiteral("shown.txt"));
    {
        QFile f(shownFile);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::number(view.width()) + ' ' + QByteArray::number(view.height()) + '\n');
        for (const Item *i : shown)
            f.write(QByteArray::number(i->rect.x()) + ' ' + QByteArray::number(i->rect.y()) + ' ' + i->name.toUtf8() + '\n');
    }
    std::vector<Start> starts, empties;
    std::vector<double> floors;
    for (int r = 0; r < 7; ++r) {
        empties.push_back(startOnce(self, empty.path()));
        starts.push_back(startOnce(self, dir.path()));
        floors.push_back(runChild(self, {QStringLiteral("--floor"), dbOf(dir), shownFile}).toDouble());
    }
    const Start s = median(starts);
    const Start e = median(empties);
    std::printf("start, %s: %d items placed of %zu rows, %zu of them show: %.1f ms, peak %.1f MB (%.1f MB above the empty "
                "start's %.1f ms, %.1f MB)\n",
                label, s.items, rows.left.size(), shown.size(), s.ms, s.peakMb, s.peakMb - e.peakMb, e.ms, e.peakMb);
    if (peakAboveEmpty)
        *peakAboveEmpty = s.peakMb - e.peakMb;
    return bench::report(qPrintable(QStringLiteral("start to the painted main window, %1 (less the empty start)").arg(QLatin1String(label))),
                         s.ms - e.ms, bench::median(floors), 1.5);
}

// ---- cases on a main window made here ------------------------------------------

void mouse(QWidget *viewport, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
}

// A bare widget the size of the window that paints the items it is given
// where it is exposed: the floor of a repaint, Qt's own repaint included.
class FloorWidget : public QWidget
{
public:
    FloorWidget()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(kWindow);
        show();
        waitForPaint(this);
    }
    std::vector<const Item *> items; // bottom first

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        const QRect exposed = event->rect();
        p.setClipRegion(event->region());
        for (const Item *i : items)
            if (i->rect.intersects(exposed))
                drawItem(p, m_face.icon, m_face.font, i->name, i->rect.topLeft());
    }

private:
    Face m_face;
};

// The floor of repainting `area` (pixels, 100 %, scrolled to the origin):
// the items of which a pixel shows there drawn once, clipped to it, with
// the lifted item on top.
double repaintFloorMs(FloorWidget &floor, const std::vector<Item> &items, const QRect &area, const Item &lifted, int runs,
                      size_t *count = nullptr)
{
    floor.items = showingIn(items, area, lifted.rect);
    floor.items.push_back(&lifted);
    if (count)
        *count = floor.items.size();
    return bench::medianMs(runs, [&] {
        floor.update(area);
        waitForPaint(&floor);
    });
}

std::vector<Item> itemsIn(const QTemporaryDir &dir)
{
    RawRows rows;
    readRaw(dbOf(dir), &rows);
    return itemsOf(rows);
}

// The item of `items` with the key, taken out (it is the one handled).
Item takeItem(std::vector<Item> &items, const map::ItemKey &key)
{
    const auto it = std::find_if(items.begin(), items.end(), [&](const Item &i) { return i.category == key.category && i.index == key.index; });
    Item found = *it;
    items.erase(it);
    return found;
}

// One drag step (a move of a pixel and its repaint) of an item among all
// the others, against repainting every item that shows in the window; the
// floor of repainting only where the item was and is is printed beside it.
bool dragStep(const QTemporaryDir &dir, const char *label, QSize view)
{
    auto w = mainWindowOn(dir.path());
    const map::ItemKey key{0, 500};
    usrItem *item = w->mapScene()->itemOf(key);
    QWidget *viewport = w->client();
    const QPoint grab = w->mapView()->mapFromScene(item->pos()) + QPoint(36, 30);
    mouse(viewport, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    QCoreApplication::processEvents();
    int step = 0;
    const double ms = bench::medianMs(31, [&] {
        ++step;
        mouse(viewport, QEvent::MouseMove, grab + QPoint(step % 2, 0), Qt::LeftButton);
        waitForPaint(viewport);
    });
    mouse(viewport, QEvent::MouseButtonRelease, grab + QPoint(step % 2, 0), Qt::NoButton);
    QCoreApplication::processEvents();
    closeMainWindow(w);

    std::vector<Item> items = itemsIn(dir);
    Item lifted = takeItem(items, key);
    const QRect area = lifted.rect.united(lifted.rect.translated(1, 0));
    size_t inWindow = 0, inArea = 0;
    FloorWidget floor;
    const double floorMs = repaintFloorMs(floor, items, QRect(QPoint(0, 0), view), lifted, 31, &inWindow);
    const double areaMs = repaintFloorMs(floor, items, area, lifted, 31, &inArea);
    std::printf("(the window shows %zu items; repainting only the %d x %d pixels the item left and took, where %zu show: "
                "%.3f ms)\n",
                inWindow, area.width(), area.height(), inArea, areaMs);
    return bench::report(qPrintable(QStringLiteral("one drag step, %1").arg(QLatin1String(label))), ms, floorMs, 2.0, 16);
}

// The floor of a save: one upsert of the row through the same driver, with
// the same (default) durability.
double rawUpsertMs(const QString &path, int runs, const QString &ctlName = QStringLiteral("usrBank500"))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
    db.setDatabaseName(path);
    db.open();
    int n = 0;
    const double ms = bench::medianMs(runs, [&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095) ON CONFLICT (CtlName) DO UPDATE "
                                 "SET ItemName = excluded.ItemName, Top = excluded.Top, Left = excluded.Left, "
                                 "Height = excluded.Height, Width = excluded.Width"));
        q.addBindValue(ctlName);
        q.addBindValue(QStringLiteral("银行网点501"));
        q.addBindValue(double(15 * (++n % 500)));
        q.addBindValue(1500.0);
        if (!q.exec())
            std::fprintf(stderr, "upsert failed: %s\n", qPrintable(q.lastError().text()));
    });
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return ms;
}

// A whole drag of the topmost item of a pile, as a clerk pulls one item off
// it: the press, ten steps of 3 pixels, each painted, and the release
// stored; against drawing what shows at each step and one upsert.
bool pileDrag(const QTemporaryDir &dir, int perCategory)
{
    constexpr int kSteps = 10;
    const map::ItemKey key{data::kCategoryCount - 1, perCategory};
    auto w = mainWindowOn(dir.path());
    QWidget *viewport = w->client();
    const QPoint start = placeOf(Layout::Pile, 0, 0) + QPoint(36, 30);
    int round = 0;
    const double ms = bench::medianMs(5, [&] {
        // Each drag takes the item back and forth, so that every one starts on the pile.
        const int dir = (round++ % 2) ? -1 : 1;
        const QPoint from = start + (dir < 0 ? QPoint(3 * kSteps, 0) : QPoint());
        mouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton);
        QCoreApplication::processEvents();
        for (int s = 1; s <= kSteps; ++s) {
            mouse(viewport, QEvent::MouseMove, from + QPoint(dir * 3 * s, 0), Qt::LeftButton);
            waitForPaint(viewport);
        }
        mouse(viewport, QEvent::MouseButtonRelease, from + QPoint(dir * 3 * kSteps, 0), Qt::NoButton);
        QCoreApplication::processEvents();
    });
    const bool moved = w->mapModel()->item(key) && w->mapModel()->item(key)->rect.left() != 15 * 300;
    closeMainWindow(w);

    std::vector<Item> items = itemsIn(dir);
    Item lifted = takeItem(items, key);
    double floorMs = 0;
    FloorWidget floor;
    for (int s = 1; s <= kSteps; ++s) {
        const QRect before = lifted.rect;
        lifted.rect.translate(3, 0);
        floorMs += repaintFloorMs(floor, items, before.united(lifted.rect), lifted, 5);
    }
    floorMs += rawUpsertMs(dbOf(dir), 9, key.ctlName());
    const int n = perCategory * data::kCategoryCount;
    const bool met = ms <= 50 && moved;
    std::printf("a drag on a pile of %d items at one spot (%d steps and the release): %.3f ms, floor %.3f ms, ratio %.2f "
                "(target <= 50 ms%s) %s\n",
                n, kSteps, ms, floorMs, ms / floorMs, moved ? "" : "; THE ITEM DID NOT MOVE", met ? "ok" : "MISSED");
    std::fflush(stdout);
    return n < 100000 || met; // the target is the 100,000 pile's
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The share of a core the process takes while the event loop runs for
// `seconds`, and how many times the map was painted meanwhile.
double coreShare(QWidget *viewport, double seconds, int *paints)
{
    struct Count : QObject
    {
        int n = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++n;
            return false;
        }
    } count;
    viewport->installEventFilter(&count);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double share = (cpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
    viewport->removeEventFilter(&count);
    *paints = count.n;
    return share;
}

// One item blinking among every other: the part of a core it takes.
bool blinking(const QTemporaryDir &dir, const char *label)
{
    constexpr double kSeconds = 5;
    auto w = mainWindowOn(dir.path());
    QWidget *viewport = w->client();
    int idlePaints = 0;
    const double idle = coreShare(viewport, kSeconds, &idlePaints);
    bool ok = true;
    const std::vector<Item> items = itemsIn(dir);
    for (const map::ItemKey key : {map::ItemKey{data::kCategoryCount - 1, data::kMaxIndex - 1}, map::ItemKey{7, 16000}}) {
        // How much of it shows, found as the floors find it.
        const auto it = std::find_if(items.begin(), items.end(), [&](const Item &i) { return i.category == key.category && i.index == key.index; });
        Coverage above(it->rect);
        for (auto up = it + 1; up != items.end(); ++up)
            if (up->rect.intersects(it->rect))
                above.coverAny(up->rect);
        const int bare = above.bareIn(it->rect);
        w->mapModel()->setBlinking(key, true);
        // The steady cost, from the second tick on: the first change after
        // the start also draws what the window still had to draw from it.
        int paints = 0;
        coreShare(viewport, 2.0 * map::MapModel::kBlinkInterval / 1000, &paints);
        const double share = coreShare(viewport, kSeconds, &paints);
        w->mapModel()->setBlinking(key, false);
        const bool met = share <= 0.01;
        std::printf("one item blinking among %d (%s), %s (%d of its %d pixels show): %.2f %% of a core, %d paints in %.0f s "
                    "(the map idle: %.2f %%, %d paints) (target <= 1 %%) %s\n",
                    w->mapModel()->count(), label, qPrintable(key.ctlName()), bare, it->rect.width() * it->rect.height(),
                    100 * share, paints, kSeconds, 100 * idle, idlePaints, met ? "ok" : "MISSED");
        std::fflush(stdout);
        ok &= met;
    }
    closeMainWindow(w);
    return ok;
}

// The whole map repainted at 5 %, far out over every item.
bool farOut(const QTemporaryDir &dir, const QTemporaryDir &empty, const char *label, bool targeted)
{
    const auto repaintMs = [](const QTemporaryDir &d, int *count) {
        auto w = mainWindowOn(d.path());
        w->mapView()->zoomAt(0.05, QPointF(0, 0));
        QCoreApplication::processEvents();
        QWidget *viewport = w->client();
        const double ms = bench::medianMs(11, [viewport] { viewport->repaint(); });
        *count = w->mapModel()->count();
        closeMainWindow(w);
        return ms;
    };
    int n = 0, none = 0;
    const double ms = repaintMs(dir, &n);
    const double emptyMs = repaintMs(empty, &none);
    const bool met = ms <= 16;
    std::printf("the whole map repainted at 5 %%, %d items %s: %.3f ms (the empty map: %.3f ms) (target <= 16 ms%s) %s\n",
                n, label, ms, emptyMs, targeted ? "" : ", set at 327660", met ? "ok" : targeted ? "MISSED" : "over");
    std::fflush(stdout);
    return met || !targeted;
}

// The PDF of the map when none of its items lies on the printed part,
// against the empty map's PDF.
bool pdfNoneOnPage(const QTemporaryDir &far, const QTemporaryDir &empty)
{
    struct Pdf
    {
        double ms = 0;
        qint64 bytes = 0;
        double peakMb = 0;
    };
    const auto write = [](const QTemporaryDir &d) {
        auto w = mainWindowOn(d.path());
        const QString path = d.filePath(QStringLiteral("page.pdf"));
        Pdf pdf;
        malloc_trim(0);
        bench::resetPeak();
        const long before = bench::statusKb("VmRSS:");
        pdf.ms = bench::medianMs(5, [&] {
            const MapPrint page(*w);
            QString why;
            if (!page.writePdf(path, PrintOptions{}, &why))
                std::fprintf(stderr, "bench: the PDF failed: %s\n", qPrintable(why));
        });
        pdf.peakMb = double(bench::statusKb("VmHWM:") - before) / 1024;
        pdf.bytes = QFileInfo(path).size();
        closeMainWindow(w);
        return pdf;
    };
    const Pdf none = write(empty);
    const Pdf items = write(far);
    std::printf("(the PDF with 100000 items off the page: %.2f MB, peak %.1f MB above the window; the empty map's: %.2f MB, "
                "peak %.1f MB)\n",
                double(items.bytes) / 1e6, items.peakMb, double(none.bytes) / 1e6, none.peakMb);
    return bench::report("a PDF of the map with 100000 items, none on the printed part", items.ms, none.ms, 1.2);
}

// The floor of the restore as the map was once made: as many bare widgets
// of the old map item's make-up (a picture part with the icon, a read-only
// caption box with the name, a timer), made directly and shown.
double bareWidgetsMs(int perCategory)
{
    return bench::medianMs(3, [perCategory] {
        auto host = std::make_unique<QWidget>();
        host->resize(kWindow);
        QFont font = platform::songTiFont(9);
        for (int c = 0; c < data::kCategoryCount; ++c) {
            const data::Category &cat = data::categories()[size_t(c)];
            const QPixmap icon = usrItem::categoryPicture(cat.key);
            for (int i = 1; i <= perCategory; ++i) {
                auto *w = new QWidget(host.get());
                w->setAutoFillBackground(true);
                auto *picture = new QLabel(w);
                picture->setScaledContents(true);
                picture->setPixmap(icon);
                picture->setGeometry(25, 0, 24, 24);
                auto *caption = new QLineEdit(w);
                caption->setFrame(false);
                caption->setReadOnly(true);
                caption->setAlignment(Qt::AlignCenter);
                caption->setFont(font);
                caption->setText(cat.caption + QString::number(i));
                caption->setGeometry(0, 24, 73, 12);
                new QTimer(w);
                w->setGeometry(QRect(placeOf(Layout::Dense, c, i), kItemPixels));
                w->show();
            }
        }
        host->show();
        QCoreApplication::processEvents();
    });
}

double saveMs(map::MapModel &model, int runs)
{
    const map::ItemKey key{5, 500}; // usrBank500
    int n = 0;
    return bench::medianMs(runs, [&] {
        model.moveItem(key, QPointF(1500, double(15 * (++n % 500))));
        // From the release to its answer, through the database's thread.
        bench::waitFor(model.SaveMapItem(key));
    });
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = bench::makeApplication(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--start")
        return startChild(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && QByteArray(argv[1]) == "--floor")
        return floorChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    // bench_mapitems [start|drag|pile|blink|far|pdf|other ...]: only those parts.
    QStringList parts;
    for (int i = 1; i < argc; ++i)
        parts << QString::fromLocal8Bit(argv[i]);
    const auto part = [&parts](const char *name) { return parts.isEmpty() || parts.contains(QLatin1String(name)); };
    const QString self = QCoreApplication::applicationFilePath();
    bool ok = true;

    constexpr int k100k = 10000;           // per family
    constexpr int kFull = data::kMaxIndex; // 32767 per family: 327,670 rows
    QTemporaryDir empty, dense, spread, denseFull, spreadFull, pile10k, pile, far, tenK, single;
    fill(dbOf(empty), Layout::Dense, 0);
    QSize view;
    {
        auto w = mainWindowOn(empty.path());
        view = w->client()->size();
        closeMainWindow(w);
    }
    const auto need = [&](const QTemporaryDir &d, Layout layout, int perCategory) {
        if (!QFileInfo::exists(dbOf(d)))
            fill(dbOf(d), layout, perCategory);
    };

    if (part("start")) {
        need(dense, Layout::Dense, k100k);
        need(spread, Layout::Spread, k100k);
        need(denseFull, Layout::Dense, kFull);
        need(spreadFull, Layout::Spread, kFull);
        double peak = 0;
        ok &= startCase(self, empty, spread, "100000 items spread", view);
        ok &= startCase(self, empty, dense, "100000 items dense", view, &peak);
        const bool met = peak <= 200;
        std::printf("peak memory with 100000 items: %.1f MB above the empty start (target <= 200 MB) %s\n", peak,
                    met ? "ok" : "MISSED");
        ok &= met;
        ok &= startCase(self, empty, spreadFull, "327670 rows spread", view);
        ok &= startCase(self, empty, denseFull, "327670 rows dense", view);
    }
    if (part("other")) {
        bench::fillDatabase(dbOf(single), [](QSqlDatabase &d) {
            return QSqlQuery(d).exec(QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel32766', '酒店宾馆32767', 3000, 6000, 540, 1095)"));
        });
        // In turn with empty starts: the two differ by a few milliseconds.
        std::vector<Start> singles, empties;
        for (int r = 0; r < 7; ++r) {
            empties.push_back(startOnce(self, empty.path()));
            singles.push_back(startOnce(self, single.path()));
        }
        const Start s = median(singles);
        const Start e = median(empties);
        const double ratio = s.ms / e.ms;
        const double above = s.peakMb - e.peakMb;
        const bool met = ratio <= 1.1 && above <= 10;
        std::printf("one row usrHotel32766: start %.1f ms, ratio %.2f to the empty start (target <= 1.1), memory %.1f MB "
                    "above it (target <= 10 MB) %s\n",
                    s.ms, ratio, above, met ? "ok" : "MISSED");
        std::fflush(stdout);
        ok &= met;
        // The restore as the landed benchmark measured it: 10,000 items
        // against as many bare widgets of the old make-up.
        need(tenK, Layout::Dense, 1000);
        std::vector<Start> tens;
        for (int r = 0; r < 3; ++r)
            tens.push_back(startOnce(self, tenK.path()));
        ok &= bench::report("restore 10000 items to the main window shown (less the empty start)", median(tens).ms - e.ms,
                            bareWidgetsMs(1000), 1.5);
    }
    if (part("drag")) {
        need(dense, Layout::Dense, k100k);
        ok &= dragStep(dense, "100000 items dense", view);
    }
    if (part("pile")) {
        need(pile10k, Layout::Pile, 1000);
        need(pile, Layout::Pile, k100k);
        ok &= pileDrag(pile10k, 1000);
        ok &= pileDrag(pile, k100k);
    }
    if (part("blink")) {
        need(denseFull, Layout::Dense, kFull);
        ok &= blinking(denseFull, "dense");
    }
    if (part("far")) {
        need(spread, Layout::Spread, k100k);
        need(spreadFull, Layout::Spread, kFull);
        farOut(spread, empty, "spread", false);
        ok &= farOut(spreadFull, empty, "spread", true);
    }
    if (part("pdf")) {
        need(far, Layout::Far, k100k);
        ok &= pdfNoneOnPage(far, empty);
    }
    if (part("save")) {
        need(dense, Layout::Dense, k100k);
        platform::setProgramFolderOverride(dense.path());
        map::MapModel model(CurrentDb()->database());
        model.LoadMapItems();
        while (!model.isLoaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        double floorMs = 0, ms = 0;
        for (int round = 0; round < 3; ++round) { // interleaved, so both see the same disk
            floorMs += rawUpsertMs(dbOf(dense), 40);
            ms += saveMs(model, 40);
        }
        ok &= bench::report("save on release with 100000 rows in tblMap", ms / 3, floorMs / 3, 2.0);
        releaseCurrentDb();
    }
    return ok ? 0 : 1;
}
