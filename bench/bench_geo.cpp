// The status bar's coordinates: what one pointer move costs (the map point
// to longitude/latitude and easting/northing, and the text) against one
// PROJ transform of the same point, in the same run; target <= 0.1 ms a
// move. And the web map of 100,000 items: the time headless Chromium takes
// from its start to the page's clusters being ready, against the same page
// with none and with the marker-cluster plug-in's own demo size (50,000).

#include "BenchSupport.h"

#include "geo/Proj.h"
#include "geo/WebMap.h"
#include "workspace/GeoStatus.h"

#include <QFileInfo>
#include <QGraphicsView>
#include <QMainWindow>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <unistd.h>

namespace {

geo::Georeference kunming()
{
    std::vector<geo::ControlPoint> pts;
    for (const QPointF &p : {QPointF(0, 0), QPointF(8000, 0), QPointF(0, 6000), QPointF(8000, 6000)})
        pts.push_back({p, {571000 + 2 * p.x() + 0.01 * p.y(), 2772000 - 2 * p.y()}, true});
    return *geo::makeGeoreference(geo::Method::Projective, 4543, geo::kCgcs2000, pts, QPointF(1125, 135),
                                  QSize(8000, 6000), nullptr);
}

bool statusBar()
{
    QMainWindow window;
    auto *view = new QGraphicsView(&window);
    window.setCentralWidget(view);
    GeoStatus status(&window, view);
    status.setGeoreference(kunming());
    const geo::CrsTransform proj(4543, geo::kCgcs2000);
    constexpr int kMoves = 20000;
    std::vector<QPointF> points;
    for (int i = 0; i < kMoves; ++i)
        points.emplace_back(75 + (i * 7) % 8000, 9 + (i * 13) % 6000);
    double sink = 0;
    const double floor = bench::medianMs(5, [&] {
        for (const QPointF &p : points)
            sink += proj.forward(QPointF(571000 + p.x(), 2772000 - p.y()))->x();
    });
    const double ours = bench::medianMs(5, [&] {
        for (const QPointF &p : points)
            status.pointerAt(p);
    });
    std::printf("status bar: %.4f ms a move (%d moves)\n", ours / kMoves, kMoves);
    // The target is the 0.1 ms a move; a move also formats its line
    // and sets the label, which the bare transform does not, hence the
    // ratio's loose bound.
    return bench::report("status bar coordinates, 20,000 moves", ours, floor, 20.0, 0.1 * kMoves) && sink != 0;
}

// Headless Chromium on the page: the page's own clock until every item is
// clustered (from the start of its loading), and the wall clock from the
// browser's start, printed.
double chromiumMs(const QString &index)
{
    QTemporaryDir profile;
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                     QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                     QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                     QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--virtual-time-budget=60000"),
                     QStringLiteral("--dump-dom")};
    if (geteuid() == 0)
        args << QStringLiteral("--no-sandbox");
    QProcess p;
    QString dom;
    const double ms = bench::msOf([&] {
        p.start(QStringLiteral("chromium"), args + QStringList{QUrl::fromLocalFile(index).toString()});
        p.waitForFinished(180000);
        dom = QString::fromUtf8(p.readAllStandardOutput());
    });
    if (!dom.contains(QStringLiteral("data-ready=\"yes\"")))
        std::fprintf(stderr, "the page was not ready\n");
    const auto clock = [&](const char *name) {
        const auto m = QRegularExpression(QStringLiteral("%1=\"(-?\\d+)\"").arg(QLatin1String(name))).match(dom);
        return m.hasMatch() ? m.captured(1) : QStringLiteral("?");
    };
    std::printf("  %s: the page's clock: first paint %s ms, every item clustered %s ms; Chromium from its start %.0f ms\n",
                qPrintable(QFileInfo(index).dir().dirName()), qPrintable(clock("data-first-paint-ms")),
                qPrintable(clock("data-ready-ms")), ms);
    return clock("data-ready-ms").toDouble();
}

QString publish(const QString &folder, int items)
{
    geo::WebMapInput in;
    in.title = QStringLiteral("昆明市卫星影象图");
    const QImage shipped(QStringLiteral(":/map/satellite.jpg"));
    in.picture = shipped.isNull() ? QImage(2000, 1500, QImage::Format_RGB32) : shipped;
    for (const data::Category &c : data::categories())
        in.categories.append({c.key, c.caption, QImage(24, 24, QImage::Format_ARGB32)});
    for (int i = 0; i < items; ++i) {
        const data::Category &c = data::categories()[size_t(i % data::kCategoryCount)];
        in.items.push_back({c.key + QString::number(i / 10 + 1), c.key, QStringLiteral("%1第%2号").arg(c.caption).arg(i),
                            QPointF(1125 + (i * 37) % (in.picture.width() * 15), 135 + (i * 53) % (in.picture.height() * 15)),
                            {{QStringLiteral("电话"), QStringLiteral("0871-%1").arg(6000000 + i)}}});
    }
    const geo::WebMapResult r = geo::writeWebMap(folder, in);
    if (!r.ok)
        std::fprintf(stderr, "web map: %s\n", qPrintable(r.error));
    return r.index;
}

bool webMap()
{
    QTemporaryDir dir;
    const QString none = publish(dir.filePath(QStringLiteral("none")), 0);
    const QString demo = publish(dir.filePath(QStringLiteral("demo")), 50000);
    const QString full = publish(dir.filePath(QStringLiteral("full")), 100000);
    std::vector<double> a, b, c;
    for (int run = 0; run < 3; ++run) {
        a.push_back(chromiumMs(none));
        b.push_back(chromiumMs(demo));
        c.push_back(chromiumMs(full));
    }
    std::printf("web map in headless Chromium, loading to every item clustered: no items %.0f ms, 50,000 (the "
                "plug-in's demo size) %.0f ms, 100,000 %.0f ms\n",
                bench::median(a), bench::median(b), bench::median(c));
    // The target is the 3 s; against the page without items the
    // ratio only shows what the items cost.
    return bench::report("web map of 100,000 items, against the page without items", bench::median(c),
                         bench::median(a), 20.0, 3000);
}

} // namespace

int main(int argc, char **argv)
{
    auto app = bench::makeApplication(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool ok = true;
    if (args.size() < 2 || args.contains(QStringLiteral("status")))
        ok &= statusBar();
    if (args.size() < 2 || args.contains(QStringLiteral("web")))
        ok &= webMap();
    return ok ? 0 : 1;
}
