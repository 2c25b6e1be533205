// How long a zoom step and a scroll step of the picture control take, as the
// user sees them (the step made and the view repainted), next to the floor
// of the same view measured in the same run: a bare window the size of the
// view that draws the visible part once from the natural-size buffer with
// QPainter and shows it (on a real X server when one is there, so that the
// floor too draws to it); for a scroll step, the window's pixels moved and
// only the strip the step uncovers drawn. Scroll steps again with the
// floating toolbar shown over the view, as while dragging. And how much
// memory a sweep from 10 % to 1000 % needs above what the control held
// before it. Prints one line per case with its target, and exits 1 when a
// target is missed.
//
//   bench_viewer_zoom [repetitions]
//
// With DISPLAY set (and no QT_QPA_PLATFORM) it runs in real X windows;
// bench/run starts an X server of its own for it when none is there.

#include "BenchMemory.h"
#include "BenchTiming.h"
#include "viewer/ScrollBarAdapter.h"
#include "viewer/SuperPicCtl.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using bench::resetPeak;
using bench::statusKb;

// The snapshot of a maximized main window on a 1920 x 1080 screen: the map
// area is the outer size less 1300 x 600 twips, at 0.065 pixel per twip.
const QSize kSnapshot(int(std::lround((1920 * 15 - 1300) * 0.065)), int(std::lround((1080 * 15 - 600) * 0.065)));
const QSize kVga(1024, 768);
const QSize kControl(800, 560);
constexpr double kStepTarget = 2.0;
constexpr double kMemoryTarget = 3.0; // times the buffer's size
constexpr int kPageStep = 20;         // a click in the bar's track

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

using bench::msOf;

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

// Counts the surface's repaints, so that a step is timed until the view
// has been drawn anew.
class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The floor's window: it shows the buffer stretched to `target`, drawing
// only the part it is asked to paint.
class FloorView : public QWidget
{
public:
    explicit FloorView(const QImage *buffer) : m_buffer(buffer)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        installEventFilter(&paints);
    }
    QRectF target;
    PaintCounter paints;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setClipRegion(event->region());
        painter.drawImage(target, *m_buffer);
    }

private:
    const QImage *m_buffer;
};

class Bench
{
public:
    Bench(int repetitions) : m_repetitions(repetitions), m_floor(&m_buffer)
    {
        m_window.resize(kControl + QSize(20, 20));
        m_ctl = new SuperPicCtl(&m_window);
        m_ctl->setGeometry(QRect(QPoint(10, 10), kControl));
        m_surface = m_ctl->findChild<QWidget *>(QStringLiteral("picView"));
        m_client = m_ctl->findChild<QWidget *>(QStringLiteral("picMainClient"));
        m_hbar = m_ctl->findChild<QWidget *>(QStringLiteral("hscPicture"));
        m_vbar = m_ctl->findChild<QWidget *>(QStringLiteral("vscPicture"));
        m_surface->installEventFilter(&m_paints);
        m_window.show();
        m_floor.move(m_window.frameGeometry().topRight() + QPoint(10, 0));
        m_floor.show();
        settle();
    }

    void load(QSize picture)
    {
        m_picture = picture;
        m_ctl->LoadImage(writePicture(m_dir, picture));
        m_buffer = m_ctl->Picture();
        settle();
    }

    // The step made and `counter`'s widget repainted.
    static double paintedMs(const PaintCounter &counter, const std::function<void()> &step)
    {
        const int before = counter.count;
        return msOf([&] {
            step();
            QCoreApplication::processEvents();
            for (int i = 0; i < 100 && counter.count == before; ++i)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        });
    }
    // The zoom set (or the view scrolled) and the surface repainted.
    double paintedMs(const std::function<void()> &step) { return paintedMs(m_paints, step); }

    // The part of the viewport's inner area that the shown bars leave free.
    QRect freeArea() const
    {
        QRect area = m_client->rect();
        if (m_hbar->isVisible())
            area.setBottom(std::min(area.bottom(), m_hbar->y() - 1));
        if (m_vbar->isVisible())
            area.setRight(std::min(area.right(), m_vbar->x() - 1));
        return area;
    }

    // The least work for the view on screen: the floor's window, the size
    // of the visible part, shows the buffer at the surface's place and
    // outer size (the one-pixel border clips the last pixels), all of it
    // drawn anew.
    double floorMs()
    {
        const QRect surface = m_surface->geometry().translated(m_surface->parentWidget()->mapTo(m_client, QPoint()));
        const QRect visible = surface.adjusted(1, 1, -1, -1) & freeArea();
        if (m_floor.size() != visible.size()) {
            m_floor.resize(visible.size());
            settle();
        }
        m_floor.target = QRectF(surface.topLeft() + QPoint(1, 1) - visible.topLeft(), QSizeF(surface.size()));
        return paintedMs(m_floor.paints, [&] { m_floor.update(); });
    }

    // The least work for a scroll step by `dx` pixels: the floor's pixels
    // moved, and only the strip that uncovers drawn.
    double scrollFloorMs(int dx)
    {
        m_floor.target.translate(dx, 0);
        return paintedMs(m_floor.paints, [&] { m_floor.scroll(dx, 0); });
    }

    // Each repetition times the step and then the floor of the view it
    // left, so that both see the same state of the machine.
    bool zoomStep(double zoom)
    {
        std::vector<double> ms, floors;
        for (int i = 0; i < m_repetitions; ++i) {
            m_ctl->setZoom(zoom - 10);
            settle();
            ms.push_back(paintedMs([&] { m_ctl->setZoom(zoom); }));
            floors.push_back(floorMs());
        }
        return report("zoom step", zoom, medianOf(ms), medianOf(floors));
    }

    // Dragging in drag mode keeps the pointer over the picture, so the
    // floating toolbar shows over the view while it scrolls.
    bool showToolbar()
    {
        m_ctl->setUseQuickBar(true);
        QCursor::setPos(m_ctl->mapToGlobal(m_ctl->rect().center()));
        QWidget *toolbar = m_ctl->findChild<QWidget *>(QStringLiteral("tbrQuickFloat"));
        QElapsedTimer waited;
        waited.start();
        while (!toolbar->isVisible() && waited.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        m_what = " with the toolbar shown";
        return toolbar->isVisible();
    }

    bool scrollStep(double zoom)
    {
        m_ctl->setZoom(zoom);
        settle();
        ScrollBarAdapter *bar = m_ctl->horizontalBar();
        std::vector<double> ms, floors;
        for (int i = 0; i < m_repetitions; ++i) {
            // Back and forth by a page, so the view stays near the middle.
            const int by = i % 2 ? kPageStep : -kPageStep;
            const int to = bar->position() + by;
            floorMs(); // the floor's window shows the view before the step
            ms.push_back(paintedMs([&] { bar->setPosition(to); }));
            floors.push_back(scrollFloorMs(by));
        }
        return report("scroll step", zoom, medianOf(ms), medianOf(floors));
    }

    bool sweepMemory()
    {
        load(kSnapshot);
        m_ctl->setZoom(10);
        settle();
        const bool fresh = resetPeak();
        const long before = fresh ? statusKb("VmRSS:") : statusKb("VmHWM:");
        for (int zoom = 10; zoom <= 1000; zoom += 10) {
            m_ctl->setZoom(zoom);
            settle();
        }
        const long peak = statusKb("VmHWM:");
        const double bufferMb = kSnapshot.width() * double(kSnapshot.height()) * 4 / 1048576;
        const double overMb = (peak - before) / 1024.0;
        const bool ok = overMb <= kMemoryTarget * bufferMb;
        std::printf("memory, sweep 10%%..1000%% on %dx%d (surface %dx%d at the end): peak %.1f MB, before %.1f MB%s, "
                    "peak over before %.1f MB = %.2f x the buffer's %.1f MB (target <= %.0f x) %s\n",
                    kSnapshot.width(), kSnapshot.height(), m_surface->width(), m_surface->height(), peak / 1024.0,
                    before / 1024.0, fresh ? "" : " (peak so far: the peak could not be reset)", overMb,
                    overMb / bufferMb, bufferMb, kMemoryTarget, ok ? "ok" : "MISSED");
        std::fflush(stdout);
        return ok;
    }

private:
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    bool report(const char *what, double zoom, double ms, double floor)
    {
        const double ratio = ms / floor;
        const bool ok = ratio <= kStepTarget;
        std::printf("%s at %g%% of %dx%d%s (surface %dx%d): %.3f ms, floor %.3f ms, ratio %.2f (target <= %.0f) %s\n",
                    what, zoom, m_picture.width(), m_picture.height(), m_what, m_surface->width(), m_surface->height(),
                    ms, floor, ratio, kStepTarget, ok ? "ok" : "MISSED");
        std::fflush(stdout);
        return ok;
    }

    int m_repetitions;
    QTemporaryDir m_dir;
    QWidget m_window;
    SuperPicCtl *m_ctl;
    QWidget *m_surface;
    QWidget *m_client;
    QWidget *m_hbar;
    QWidget *m_vbar;
    PaintCounter m_paints;
    QImage m_buffer;
    FloorView m_floor;
    QSize m_picture;
    const char *m_what = "";
};

} // namespace

int main(int argc, char *argv[])
{
    // Real windows when an X server is there: the view and the floor both
    // draw to it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("(windows on the %s platform)\n", qPrintable(QGuiApplication::platformName()));
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;

    Bench bench(repetitions);
    // Memory first, while the process has seen nothing larger.
    bool ok = bench.sweepMemory();
    for (const QSize picture : {kSnapshot, kVga}) {
        bench.load(picture);
        for (const double zoom : {100.0, 500.0, 1000.0}) {
            ok &= bench.zoomStep(zoom);
            ok &= bench.scrollStep(zoom);
        }
    }
    if (!bench.showToolbar()) {
        std::printf("the floating toolbar did not show\n");
        return 1;
    }
    for (const QSize picture : {kSnapshot, kVga}) {
        bench.load(picture);
        for (const double zoom : {100.0, 500.0, 1000.0})
            ok &= bench.scrollStep(zoom);
    }
    return ok ? 0 : 1;
}
