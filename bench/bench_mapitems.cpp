// Map items: restoring 10,000 stored items at start, and one save on release
// with 100,000 rows in tblMap.

#include "BenchSupport.h"

#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"
#include "data/MapItemId.h"
#include "data/Schema.h"
#include "platform/ProgramEnd.h"
#include "platform/Shell.h"
#include "workspace/frmMain.h"
#include "mapitem/usrItem.h"
#include "workspace/MapPalette.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

namespace {

bool fill(const QString &path, int perCategory)
{
    return bench::fillDatabase(path, [perCategory](QSqlDatabase &db) {
        QSqlQuery map(db);
        map.prepare(QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"));
        bool ok = true;
        for (const data::Category &c : data::categories()) {
            QSqlQuery rec(db);
            rec.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(data::bracketed(c.caption), data::bracketed(c.nameColumn)));
            for (int i = 1; ok && i <= perCategory; ++i) {
                const QString name = c.caption + QString::number(i);
                map.addBindValue(data::ctlName(c.key, i));
                map.addBindValue(name);
                map.addBindValue(double(15 * (i % 600)));
                map.addBindValue(double(15 * (i % 900)));
                rec.addBindValue(name);
                ok = map.exec() && rec.exec();
            }
        }
        return ok;
    });
}

// The floor of the restore: the same number of bare widgets made like a map
// item (a picture, a caption box, a timer), created and shown in a window.
// Timed from the start to the window shown; tearing down is not timed.
template <typename Make>
double timedMs(int runs, Make make)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        auto shown = make();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        shown.reset();
        releaseCurrentDb();
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The floor of the restore: as many bare widgets of the map item's make-up
// (a picture part with the icon, a read-only caption box with the name, a
// timer), made directly and shown at the stored places.
double bareWidgetsMs(int perCategory)
{
    return timedMs(3, [perCategory] {
        auto host = std::make_unique<QWidget>();
        host->resize(1280, 1000);
        QFont font = platform::songTiFont(9);
        for (const data::Category &c : data::categories()) {
            const QPixmap icon = usrItem::categoryPicture(c.key);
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
                caption->setText(c.caption + QString::number(i));
                caption->setGeometry(0, 24, 73, 12);
                new QTimer(w);
                w->setGeometry(i % 900, i % 600, 73, 36);
                w->show();
            }
        }
        host->show();
        QCoreApplication::processEvents();
        return host;
    });
}

double restoreMs()
{
    return timedMs(3, [] {
        auto w = std::make_unique<frmMain>();
        w->show();
        QCoreApplication::processEvents();
        return w;
    });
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
        q.addBindValue(QStringLiteral("银行网点500"));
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

double saveMs(int runs)
{
    int n = 0;
    return bench::medianMs(runs, [&] {
        SaveMapItem(QStringLiteral("usrBank500"), QStringLiteral("银行网点500"), double(15 * (++n % 500)), 1500, 540, 1095);
    });
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = bench::makeApplication(argc, argv);
    bool ok = true;
    {
        // The restore's share: the main window with the items, less the main
        // window with an empty map.
        QTemporaryDir empty;
        platform::setProgramFolderOverride(empty.path());
        fill(empty.filePath(QStringLiteral("Data.mdb")), 0);
        const double emptyMs = restoreMs();
        QTemporaryDir dir;
        platform::setProgramFolderOverride(dir.path());
        fill(dir.filePath(QStringLiteral("Data.mdb")), 1000);
        const double floorMs = bareWidgetsMs(1000);
        const double ms = restoreMs() - emptyMs;
        ok &= bench::report("restore 10000 items to the main window shown", ms, floorMs, 1.5);
    }
    {
        QTemporaryDir dir;
        platform::setProgramFolderOverride(dir.path());
        const QString path = dir.filePath(QStringLiteral("Data.mdb"));
        fill(path, 10000);
        CurrentDb();
        double floorMs = 0, ms = 0;
        for (int round = 0; round < 3; ++round) { // interleaved, so both see the same disk
            floorMs += rawUpsertMs(path, 40);
            ms += saveMs(40);
        }
        ok &= bench::report("save on release with 100000 rows in tblMap", ms / 3, floorMs / 3, 2.0);
        releaseCurrentDb();
    }
    return ok ? 0 : 1;
}
