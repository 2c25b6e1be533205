// The map with many items: the start to a painted main window, its peak
// memory, one drag step, one save on release, and the restore against the
// widgets the map was once made of. Each start runs in a process of its
// own (this program started again with --start), so that its time and peak
// memory are its own.

#include "BenchMemory.h"
#include "BenchSupport.h"

#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"
#include "data/MapItemId.h"
#include "db/Schema.h"
#include "map/MapModel.h"
#include "mapitem/usrItem.h"
#include "platform/Shell.h"
#include "platform/Twips.h"
#include "workspace/frmMain.h"
#include "workspace/MapScene.h"

#include <QApplication>
#include <QFile>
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

namespace {

constexpr QSize kWindow(1280, 1000);

// Where the i-th item of a family stands: spread over the map's area.
QPointF placeOf(int category, int i)
{
    const quint32 h = quint32(category * 40503 + i) * 2654435761u;
    return {15.0 * (80 + (h >> 8) % 900), 15.0 * (10 + (h >> 20) % 600)};
}

// tblMap with `perCategory` items in each family (indexes 1..n), each with
// its record.
bool fill(const QString &path, int perCategory, int firstIndex = 1)
{
    return bench::fillDatabase(path, [&](QSqlDatabase &db) {
        QSqlQuery map(db);
        map.prepare(QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"));
        bool ok = true;
        for (int c = 0; c < data::kCategoryCount; ++c) {
            const data::Category &cat = data::categories()[size_t(c)];
            QSqlQuery rec(db);
            rec.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(data::bracketed(cat.caption), data::bracketed(cat.nameColumn)));
            for (int i = firstIndex; ok && i < firstIndex + perCategory; ++i) {
                const QString name = cat.caption + QString::number(i + 1);
                const QPointF at = placeOf(c, i);
                map.addBindValue(data::ctlName(cat.key, i));
                map.addBindValue(name);
                map.addBindValue(at.y());
                map.addBindValue(at.x());
                rec.addBindValue(name);
                ok = map.exec() && rec.exec();
            }
        }
        return ok;
    });
}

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

// The median of `runs` starts in processes of their own.
Start start(const QString &program, const QString &folder, int runs)
{
    std::vector<Start> all;
    for (int r = 0; r < runs; ++r) {
        const QList<QByteArray> parts = runChild(program, {QStringLiteral("--start"), folder}).split(' ');
        all.push_back({parts.value(0).toDouble(), parts.value(1).toDouble() / 1024, parts.value(2).toInt()});
    }
    std::sort(all.begin(), all.end(), [](const Start &a, const Start &b) { return a.ms < b.ms; });
    return all[all.size() / 2];
}

struct Row
{
    QString ctlName, name;
    QPointF at;
};

// The icon and caption of one item, drawn as the floor draws them.
void drawItem(QPainter &p, const QPixmap &icon, const QFont &font, const Row &r)
{
    const QPoint at = platform::twipsPoint(r.at.x(), r.at.y());
    p.fillRect(QRect(at, QSize(73, 36)), QColor(212, 208, 200));
    p.drawPixmap(QRect(at + QPoint(25, 0), QSize(24, 24)), icon);
    QTextLayout layout(r.name, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    layout.draw(&p, QPointF(at.x() + (73 - line.naturalTextWidth()) / 2, at.y() + 24));
}

// The floor of a start: the rows read through Qt SQL and every icon drawn
// with its caption once, in one pass into a window-sized image. Run, as the
// starts are, in a process of its own, so that neither finds the fonts'
// caches or the file warm from an earlier run.
int readAndDrawChild(const QString &path)
{
    const QPixmap icon = usrItem::categoryPicture(QStringLiteral("usrHotel"));
    const QFont font = platform::songTiFont(9);
    const double ms = bench::medianMs(1, [&] {
        std::vector<Row> rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.exec(QStringLiteral("Select CtlName, ItemName, Left, Top From tblMap"));
            while (q.next())
                rows.push_back({q.value(0).toString(), q.value(1).toString(), {q.value(2).toDouble(), q.value(3).toDouble()}});
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("floor"));
        QImage image(kWindow, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        for (const Row &r : rows)
            drawItem(p, icon, font, r);
    });
    std::printf("%.3f\n", ms);
    return 0;
}

double readAndDrawMs(const QString &program, const QString &path, int runs)
{
    std::vector<double> all;
    for (int r = 0; r < runs; ++r) {
        all.push_back(runChild(program, {QStringLiteral("--floor"), path}).toDouble());
    }
    std::sort(all.begin(), all.end());
    return all[all.size() / 2];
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
                w->setGeometry(platform::twipsRect(placeOf(c, i).x(), placeOf(c, i).y(), 1095, 540));
                w->show();
            }
        }
        host->show();
        QCoreApplication::processEvents();
    });
}

void mouse(QWidget *viewport, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
}

// One drag step (a move of a pixel and its repaint) of an item among all
// the others, against drawing once the items that meet the rectangles the
// item left and took.
bool dragStep(const QString &folder)
{
    platform::setProgramFolderOverride(folder);
    auto w = std::make_unique<frmMain>();
    w->resize(kWindow);
    w->show();
    waitForPaint(w->client());
    const map::ItemKey key{0, 500};
    usrItem *item = w->mapScene()->itemOf(key);
    QWidget *viewport = w->client();
    const QPoint grab = item->pos().toPoint() + QPoint(36, 30);
    mouse(viewport, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    QCoreApplication::processEvents();
    int step = 0;
    std::vector<QRectF> touched;
    const double ms = bench::medianMs(31, [&] {
        const QRectF before = w->mapModel()->item(key)->rect;
        ++step;
        mouse(viewport, QEvent::MouseMove, grab + QPoint(step % 2, 0), Qt::LeftButton);
        waitForPaint(viewport);
        touched = {before, w->mapModel()->item(key)->rect};
    });
    mouse(viewport, QEvent::MouseButtonRelease, grab + QPoint(step % 2, 0), Qt::NoButton);
    QCoreApplication::processEvents();

    // The items that meet the two rectangles, drawn once.
    std::vector<Row> meeting;
    const auto meets = [&](const QRectF &r) { return r.intersects(touched[0]) || r.intersects(touched[1]); };
    for (const map::ItemKey &k : w->mapModel()->keys()) {
        const map::MapItem *i = w->mapModel()->item(k);
        if (meets(i->rect))
            meeting.push_back({k.ctlName(), i->name, i->rect.topLeft()});
    }
    const QPixmap icon = usrItem::categoryPicture(QStringLiteral("usrHotel"));
    const QFont font = platform::songTiFont(9);
    QImage image(kWindow, QImage::Format_ARGB32_Premultiplied);
    const double floorMs = bench::medianMs(31, [&] {
        QPainter p(&image);
        for (const Row &r : meeting)
            drawItem(p, icon, font, r);
    });
    std::printf("(the step repaints where %zu items lie)\n", meeting.size());
    w.reset();
    releaseCurrentDb();
    return bench::report("one drag step among 100000 items", ms, floorMs, 2.0);
}

// The floor of a save: one upsert of the row through the same driver, with
// the same (default) durability.
double rawUpsertMs(const QString &path, int runs)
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
        q.addBindValue(QStringLiteral("usrBank500"));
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

double saveMs(map::MapModel &model, int runs)
{
    const map::ItemKey key{5, 500}; // usrBank500
    int n = 0;
    return bench::medianMs(runs, [&] {
        model.moveItem(key, QPointF(1500, double(15 * (++n % 500))));
        QString why;
        if (!model.SaveMapItem(key, &why))
            std::fprintf(stderr, "save failed: %s\n", qPrintable(why));
    });
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = bench::makeApplication(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--start")
        return startChild(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--floor")
        return readAndDrawChild(QString::fromLocal8Bit(argv[2]));
    const QString self = QCoreApplication::applicationFilePath();
    bool ok = true;

    QTemporaryDir empty, tenK, hundredK, full, single;
    const auto db = [](const QTemporaryDir &d) { return d.filePath(QStringLiteral("Data.mdb")); };
    fill(db(empty), 0);
    fill(db(tenK), 1000);
    fill(db(hundredK), 10000);
    fill(db(full), data::kMaxIndex);
    bench::fillDatabase(db(single), [](QSqlDatabase &d) {
        return QSqlQuery(d).exec(QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel32766', '酒店宾馆32767', 3000, 6000, 540, 1095)"));
    });

    const Start none = start(self, empty.path(), 5);
    std::printf("empty start: %.1f ms, peak %.1f MB\n", none.ms, none.peakMb);
    for (const auto &[dir, label] : {std::pair{&tenK, "10000"}, std::pair{&hundredK, "100000"}}) {
        // Turn about, so that the starts and the floor see the same machine.
        // The empty start too: what is left after it is the items' part.
        std::vector<Start> starts, empties;
        std::vector<double> floors;
        for (int r = 0; r < 7; ++r) {
            empties.push_back(start(self, empty.path(), 1));
            starts.push_back(start(self, dir->path(), 1));
            floors.push_back(readAndDrawMs(self, db(*dir), 1));
        }
        const auto byTime = [](const Start &a, const Start &b) { return a.ms < b.ms; };
        std::sort(starts.begin(), starts.end(), byTime);
        std::sort(empties.begin(), empties.end(), byTime);
        std::sort(floors.begin(), floors.end());
        const Start s = starts[starts.size() / 2];
        const double emptyMs = empties[empties.size() / 2].ms;
        const double floorMs = floors[floors.size() / 2];
        std::printf("start with %s items: %.1f ms, peak %.1f MB\n", label, s.ms, s.peakMb);
        ok &= bench::report(qPrintable(QStringLiteral("start to painted main window with %1 items (less the empty start)").arg(label)),
                            s.ms - emptyMs, floorMs, 1.5);
        if (dir == &hundredK) {
            const double above = s.peakMb - none.peakMb;
            const bool met = above <= 200;
            std::printf("peak memory with 100000 items: %.1f MB above the empty start (target <= 200 MB) %s\n", above,
                        met ? "ok" : "MISSED");
            ok &= met;
        }
    }
    {
        const Start s = start(self, full.path(), 1);
        std::printf("every family full (%d items placed of %d rows): start %.1f ms, peak %.1f MB (%.1f MB above the empty start)\n",
                    s.items, data::kCategoryCount * data::kMaxIndex, s.ms, s.peakMb, s.peakMb - none.peakMb);
    }
    {
        // In turn with empty starts: the two differ by a few milliseconds.
        std::vector<Start> singles, empties;
        for (int r = 0; r < 7; ++r) {
            empties.push_back(start(self, empty.path(), 1));
            singles.push_back(start(self, single.path(), 1));
        }
        const auto median = [](std::vector<Start> all) {
            std::sort(all.begin(), all.end(), [](const Start &a, const Start &b) { return a.ms < b.ms; });
            return all[all.size() / 2];
        };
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
    }

    ok &= dragStep(hundredK.path());

    {
        // The restore as the landed benchmark measured it: 10,000 items
        // against as many bare widgets of the old make-up.
        const Start s = start(self, tenK.path(), 3);
        ok &= bench::report("restore 10000 items to the main window shown (less the empty start)", s.ms - none.ms,
                            bareWidgetsMs(1000), 1.5);
    }
    {
        platform::setProgramFolderOverride(hundredK.path());
        map::MapModel model;
        QString why;
        model.LoadMapItems(&why);
        double floorMs = 0, ms = 0;
        for (int round = 0; round < 3; ++round) { // interleaved, so both see the same disk
            floorMs += rawUpsertMs(db(hundredK), 40);
            ms += saveMs(model, 40);
        }
        ok &= bench::report("save on release with 100000 rows in tblMap", ms / 3, floorMs / 3, 2.0);
        releaseCurrentDb();
    }
    return ok ? 0 : 1;
}
