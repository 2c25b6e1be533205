// How long a zoom step of the picture control takes, next to the floor of
// one raw stretched copy of the same picture to the same size with
// QPainter, measured in the same run; and how much memory a sweep from
// 10 % to 1000 % needs. Prints one line per case; the ratio's target is 2.
//
//   bench_viewer_zoom [repetitions]

#include "viewer/SuperPicCtl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The snapshot of a maximized main window on a 1920 x 1080 screen: the map
// area is the outer size less 1300 x 600 twips, at 0.065 pixel per twip.
const QSize kSnapshot(int(std::lround((1920 * 15 - 1300) * 0.065)), int(std::lround((1080 * 15 - 600) * 0.065)));
const QSize kVga(1024, 768);
const QSize kControl(800, 560);

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QString writePicture(const QTemporaryDir &dir, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb(x * 7, y * 5, (x ^ y) & 0xFF);
    }
    const QString path = dir.filePath(QStringLiteral("%1x%2.bmp").arg(size.width()).arg(size.height()));
    image.save(path, "BMP");
    return path;
}

// The floor: one stretched copy of the picture to the surface's outer size,
// into a fresh image the size of the surface's inner area.
double floorMs(const QImage &source, QSize outer)
{
    QElapsedTimer timer;
    timer.start();
    QImage target(outer - QSize(2, 2), QImage::Format_RGB32);
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(QPoint(0, 0), outer), source);
    painter.end();
    const double ms = timer.nsecsElapsed() / 1e6;
    return target.isNull() ? -1 : ms;
}

// One zoom step as the user sees it: the zoom set and the view repainted.
double stepMs(SuperPicCtl *ctl, double from, double to)
{
    ctl->setZoom(from);
    settle();
    QElapsedTimer timer;
    timer.start();
    ctl->setZoom(to);
    settle();
    return timer.nsecsElapsed() / 1e6;
}

void runCase(SuperPicCtl *ctl, const QTemporaryDir &dir, QSize picture, double from, double to, int repetitions)
{
    ctl->LoadImage(writePicture(dir, picture));
    const QImage buffer = ctl->Picture();
    std::vector<double> steps, floors;
    QSize outer;
    for (int i = 0; i < repetitions; ++i) {
        steps.push_back(stepMs(ctl, from, to));
        outer = ctl->findChild<QWidget *>(QStringLiteral("picView"))->size();
        ctl->setZoom(from); // the surface at `to` is let go before the floor allocates its copy
        settle();
        floors.push_back(floorMs(buffer, outer));
    }
    const double step = medianOf(steps);
    const double floor = medianOf(floors);
    std::printf("zoom step %dx%d %g%%->%g%% (surface %dx%d): %.1f ms, floor %.1f ms, ratio %.2f (target <= 2)\n",
                picture.width(), picture.height(), from, to, outer.width(), outer.height(), step, floor,
                step / floor);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    QTemporaryDir dir;
    QWidget window;
    window.resize(kControl + QSize(20, 20));
    auto *ctl = new SuperPicCtl(&window);
    ctl->setGeometry(QRect(QPoint(10, 10), kControl));
    window.show();
    settle();

    // Memory first, while the process has seen nothing larger.
    ctl->LoadImage(writePicture(dir, kSnapshot));
    settle();
    const long before = statusKb("VmHWM:");
    for (int zoom = 10; zoom <= 1000; zoom += 10) {
        ctl->setZoom(zoom);
        settle();
    }
    const long peak = statusKb("VmHWM:");
    const QSize largest = ctl->findChild<QWidget *>(QStringLiteral("picView"))->size() - QSize(2, 2);
    const double bufferMb = kSnapshot.width() * double(kSnapshot.height()) * 4 / 1048576;
    const double surfaceMb = largest.width() * double(largest.height()) * 4 / 1048576;
    std::printf("peak RSS during sweep 10%%..1000%% on %dx%d: %.0f MB (before sweep %.0f MB; buffer %.1f MB; "
                "largest surface image %dx%d %.0f MB; peak over before %.0f MB)\n",
                kSnapshot.width(), kSnapshot.height(), peak / 1024.0, before / 1024.0, bufferMb, largest.width(),
                largest.height(), surfaceMb, (peak - before) / 1024.0);
    std::fflush(stdout);

    runCase(ctl, dir, kSnapshot, 100, 110, repetitions);
    runCase(ctl, dir, kSnapshot, 990, 1000, repetitions);
    runCase(ctl, dir, kVga, 990, 1000, repetitions);
    return 0;
}
