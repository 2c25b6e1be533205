// The building finder over 100,000 rows of tblMap: opening it, and one
// keystroke of the filter that keeps 1 % of the names.

#include "BenchSupport.h"

#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"
#include "data/MapItemId.h"
#include "data/Schema.h"
#include "platform/ProgramEnd.h"
#include "platform/Shell.h"
#include "tools/frmMapFind.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

namespace {

constexpr int kRows = 100000;

// Every hundredth name holds "Lake"; the rest never do.
QString nameOf(int i)
{
    return i % 100 == 0 ? QStringLiteral("Lake View %1").arg(i) : QStringLiteral("大楼 %1 号").arg(i);
}

bool fill(const QString &path)
{
    return bench::fillDatabase(path, [](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO tblMap VALUES (?, ?, 0, 0, 540, 1095)"));
        bool ok = true;
        for (int i = 1; ok && i <= kRows; ++i) {
            const data::Category &c = data::categories()[size_t(i % data::kCategoryCount)];
            q.addBindValue(data::ctlName(c.key, i / data::kCategoryCount + 1));
            q.addBindValue(nameOf(i));
            ok = q.exec();
        }
        return ok;
    });
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = bench::makeApplication(argc, argv);
    QTemporaryDir dir;
    platform::setProgramFolderOverride(dir.path());
    fill(dir.filePath(QStringLiteral("Data.mdb")));
    clsCurrentDb *db = CurrentDb();
    QWidget mainWindow;
    mainWindow.resize(1280, 1000);
    mainWindow.show();

    // Floor of opening: the two columns fetched through the same driver.
    QStringList names;
    const double fetchMs = bench::medianMs(5, [&] {
        QSqlQuery q(db->connection());
        q.setForwardOnly(true);
        q.exec(QStringLiteral("Select ItemName  ,ctlName   from tblMap "));
        names.clear();
        QStringList keys;
        while (q.next()) {
            names << q.value(0).toString();
            keys << q.value(1).toString();
        }
    });
    const double openMs = bench::medianMs(5, [&] {
        frmMapFind find(&mainWindow, nullptr);
        find.show();
        QCoreApplication::processEvents();
    });
    bool ok = bench::report("open the finder on 100000 rows", openMs, fetchMs, 3.0);

    // Floor of a keystroke: a plain substring scan over the fetched names.
    int kept = 0;
    const double scanMs = bench::medianMs(21, [&] {
        kept = 0;
        for (const QString &n : names)
            kept += n.contains(QStringLiteral("Lake"), Qt::CaseInsensitive) ? 1 : 0;
    });
    frmMapFind find(&mainWindow, nullptr);
    find.show();
    QCoreApplication::processEvents();
    const QStringList texts = {QStringLiteral("Lake"), QStringLiteral("Lak")};
    int n = 0;
    const double keyMs = bench::medianMs(21, [&] {
        find.txtFind()->setText(texts[n++ % 2]); // one keystroke: a letter typed or taken back
        QCoreApplication::processEvents();
    });
    std::printf("(the fragment keeps %d of %d names)\n", kept, kRows);
    ok &= bench::report("one filter keystroke, 1 % of 100000 names kept", keyMs, scanMs, 10.0, 1000.0 / 60);
    return ok ? 0 : 1;
}
