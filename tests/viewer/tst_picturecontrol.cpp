// The picture control's geometry, zoom, loading and saved properties.

#include "ViewerFixture.h"

#include "platform/ScriptedPrompter.h"
#include "platform/Shell.h"
#include "platform/SystemMetrics.h"
#include "viewer/PictureLoader.h"
#include "viewer/PictureSurface.h"
#include "viewer/ScrollBarAdapter.h"
#include "viewer/modScrollFix.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace viewertest;

namespace {
constexpr QSize kControl(300, 200);

int half(double value) // the whole-pixel rounding the control uses
{
    return int(std::nearbyint(value));
}

// A bitmap file with an information header declaring the given size, depth
// and compression (0 plain, 1 run-length 8-bit), a grey palette for depths
// up to 8, and then either every pixel row or, run-length coded, only the
// end-of-picture mark; without `pixels` the file ends after the palette.
QByteArray craftBitmap(qint32 width, qint32 height, quint16 bitCount, quint32 compression, bool pixels)
{
    const quint32 colours = bitCount <= 8 ? 1u << bitCount : 0;
    const quint32 offset = 14 + 40 + colours * 4;
    QByteArray data;
    if (pixels && compression == 1) {
        data = QByteArray("\x00\x01", 2);
    } else if (pixels) {
        const qint64 stride = ((qint64(width) * bitCount + 31) / 32) * 4;
        data = QByteArray(stride * std::abs(qint64(height)), '\x40');
    }
    QByteArray file(offset, '\0');
    auto *p = reinterpret_cast<uchar *>(file.data());
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(offset + quint32(data.size()), p + 2);
    qToLittleEndian<quint32>(offset, p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(width, p + 18);
    qToLittleEndian<qint32>(height, p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(bitCount, p + 28);
    qToLittleEndian<quint32>(compression, p + 30);
    qToLittleEndian<quint32>(quint32(data.size()), p + 34);
    qToLittleEndian<quint32>(colours, p + 46);
    for (quint32 i = 0; i < colours; ++i)
        qToLittleEndian<quint32>(0x010101u * (i * 255 / std::max(1u, colours - 1)), p + 54 + 4 * i);
    return file + data;
}

// Whether every pixel of `shown` holds the picture's pixel under its centre
// (the nearest neighbour, never a blend), for a picture of `picture` pixels
// stretched to `stretched` with its top-left at `origin`. Each pixel of the
// picture is told by its colour: red its column, green its row, blue 0x55.
// A sampling point may fall a hair to either side of a pixel edge: the
// raster engine steps in 1/65536 of a pixel.
QString nearestNeighbourFault(const QImage &shown, QPoint origin, QSize picture, QSize stretched)
{
    constexpr double hair = 0.02;
    const double sx = double(picture.width()) / stretched.width();
    const double sy = double(picture.height()) / stretched.height();
    auto near = [](int got, double centre) {
        return got >= int(std::floor(centre - hair)) && got <= int(std::floor(centre + hair));
    };
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb c = shown.pixel(x, y);
            const double u = (x - origin.x() + 0.5) * sx;
            const double v = (y - origin.y() + 0.5) * sy;
            if (qBlue(c) != 0x55 || !near(qRed(c), u) || !near(qGreen(c), v))
                return QStringLiteral("pixel %1,%2 shows %3,%4 (blue %5) where the centre falls on %6,%7")
                    .arg(x).arg(y).arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(u).arg(v);
        }
    }
    return {};
}
} // namespace

class tst_PictureControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void systemMetrics();

    void barEdges_data();
    void barEdges();
    void centring_data();
    void centring();
    void rangeBeyondSixteenBitsKeepsPreviousRange();
    void smallControlShowsBarsBeforeAnyPicture();
    void zoomAndResizeRecentre();

    void zoomChangedRounding_data();
    void zoomChangedRounding();
    void zoomBeforeAnyPicture();
    void zoomIsOneStretchOfTheBuffer();
    void screenShowsTheStretchedPicture();
    void drawingLastsUntilTheNextZoom();
    void zoomTooLargeKeepsSurface_data();
    void zoomTooLargeKeepsSurface();
    void thousandPercentOfALargeSnapshot();
    void pictureWithoutFileStaysAtNaturalSize();

    void openDialogCancelChangesNothing();
    void openDialogLoadsChosenFile();
    void loadBadFileKeepsBuffer_data();
    void loadBadFileKeepsBuffer();
    void bitmapSizes_data();
    void bitmapSizes();
    void formatComesFromContent();
    void unloadThenZoom();
    void recallPosition();
    void recallLeavesAFittingPictureCentred();

    void savedPropertyDefaults();
    void savedPropertiesRoundTrip();
    void propertyChangedNotifications_data();
    void propertyChangedNotifications();
    void designModeHasNoTimerAndNoHook();

private:
    QTemporaryDir m_dir;
};

// The metrics follow the running style where it has an equal; dialog
// frames and borders keep the platform's usual values.
void tst_PictureControl::systemMetrics()
{
    const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QCOMPARE(platform::GetSystemMetrics(platform::SM_CXHTHUMB), extent);
    QCOMPARE(platform::GetSystemMetrics(platform::SM_CYVTHUMB), extent);
    QCOMPARE(platform::GetSystemMetrics(platform::SM_CXDLGFRAME), 3);
    QCOMPARE(platform::GetSystemMetrics(platform::SM_CYDLGFRAME), 3);
    QCOMPARE(platform::GetSystemMetrics(platform::SM_CXBORDER), 1);
    QCOMPARE(platform::GetSystemMetrics(platform::SM_CYBORDER), 1);
    QCOMPARE(platform::GetSystemMetrics(0), 0);
    qInfo("style %s: thumb %d", qPrintable(QApplication::style()->name()), extent);
}

// A surface exactly (viewport - thumb) across needs a bar with range 0 to
// -4; one pixel less fits and is centred.
void tst_PictureControl::barEdges_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("surfaceLess"); // surface = viewport - thumb - surfaceLess
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("surfaceAt");

    const int centred = half((thumb() + 1) / 2.0);
    QTest::newRow("horizontal, exactly viewport - thumb") << true << 0 << true << -4 << -2 << -2;
    QTest::newRow("horizontal, one pixel narrower") << true << 1 << false << -4 << 0 << centred;
    QTest::newRow("vertical, exactly viewport - thumb") << false << 0 << true << -4 << -2 << -2;
    QTest::newRow("vertical, one pixel lower") << false << 1 << false << -4 << 0 << centred;
}

void tst_PictureControl::barEdges()
{
    QFETCH(bool, horizontal);
    QFETCH(int, surfaceLess);
    QFETCH(bool, shown);
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(int, surfaceAt);

    Host host(kControl);
    const int border = 2 * PictureSurface::kBorder;
    const int across = (horizontal ? kControl.width() : kControl.height()) - thumb() - surfaceLess - border;
    const QSize picture = horizontal ? QSize(across, 50) : QSize(50, across);
    // First the exact size, so that the narrower row starts from a shown bar.
    host.ctl()->LoadImage(savePicture(m_dir.filePath("exact.bmp"),
                                      horizontal ? QSize(picture.width() + surfaceLess, 50)
                                                 : QSize(50, picture.height() + surfaceLess)));
    host.ctl()->LoadImage(savePicture(m_dir.filePath("edge.bmp"), picture));

    ScrollBarAdapter *bar = horizontal ? host.ctl()->horizontalBar() : host.ctl()->verticalBar();
    QCOMPARE(!bar->bar()->isHidden(), shown);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), maximum);
    QCOMPARE(bar->position(), position);
    QCOMPARE(horizontal ? host.surface()->x() : host.surface()->y(), surfaceAt);
}

// A picture smaller than the viewport is centred, at 100 % and at 10 % of
// a large picture alike.
void tst_PictureControl::centring_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("surface");

    QTest::newRow("small picture at 100 %") << QSize(100, 50) << 100.0 << QSize(102, 52);
    QTest::newRow("large picture at 10 %") << QSize(2000, 1500) << 10.0 << QSize(200, 150);
}

void tst_PictureControl::centring()
{
    QFETCH(QSize, picture);
    QFETCH(double, zoom);
    QFETCH(QSize, surface);

    Host host(kControl);
    host.ctl()->LoadImage(savePicture(m_dir.filePath("centre.bmp"), picture));
    host.ctl()->setZoom(zoom);

    QCOMPARE(host.surface()->size(), surface);
    QVERIFY(host.hbar()->isHidden());
    QVERIFY(host.vbar()->isHidden());
    QVERIFY(host.cornerBox()->isHidden());
    QCOMPARE(host.surface()->pos(), QPoint(half((kControl.width() - surface.width()) / 2.0),
                                           half((kControl.height() - surface.height()) / 2.0)));
}

// A scroll range that would pass 32767 is not applied: the bar keeps the
// previous one and the view goes to its middle.
void tst_PictureControl::rangeBeyondSixteenBitsKeepsPreviousRange()
{
    Host host(kControl);
    host.ctl()->LoadImage(savePicture(m_dir.filePath("wide.bmp"), QSize(4000, 10)));
    host.ctl()->setZoom(800);
    ScrollBarAdapter *bar = host.ctl()->horizontalBar();
    const int previous = -(32016 - (kControl.width() - thumb()) + 4);
    QCOMPARE(bar->maximum(), previous);

    host.ctl()->setZoom(900);
    QCOMPARE(host.surface()->width(), 36018);
    QCOMPARE(bar->maximum(), previous);
    QCOMPARE(bar->position(), half(previous / 2.0));
    QCOMPARE(host.surface()->x(), bar->position());
}

// Before any picture the hidden surface keeps its design size, and a
// control smaller than that plus a thumb shows both bars.
void tst_PictureControl::smallControlShowsBarsBeforeAnyPicture()
{
    Host host(QSize(100, 50));
    QVERIFY(host.surface()->isHidden());
    QCOMPARE(host.surface()->size(), QSize(129, 65));
    QVERIFY(!host.hbar()->isHidden());
    QVERIFY(!host.vbar()->isHidden());
    QVERIFY(!host.cornerBox()->isHidden());
    QCOMPARE(host.ctl()->horizontalBar()->maximum(), -(129 - (100 - thumb()) + 4));
    QCOMPARE(host.ctl()->verticalBar()->maximum(), -(65 - (50 - thumb()) + 4));
}

// Scrolled to a corner, any zoom change or resize brings the view back to
// the picture's middle.
void tst_PictureControl::zoomAndResizeRecentre()
{
    Host host(kControl);
    host.ctl()->LoadImage(savePicture(m_dir.filePath("big.bmp"), QSize(800, 600)));
    ScrollBarAdapter *h = host.ctl()->horizontalBar();
    ScrollBarAdapter *v = host.ctl()->verticalBar();
    auto toCorner = [&] {
        QVERIFY(h->setPosition(h->maximum()));
        QVERIFY(v->setPosition(v->maximum()));
        QCOMPARE(host.surface()->pos(), QPoint(h->maximum(), v->maximum()));
    };
    auto centred = [&] {
        QCOMPARE(h->position(), half(h->maximum() / 2.0));
        QCOMPARE(v->position(), half(v->maximum() / 2.0));
        QCOMPARE(host.surface()->pos(), QPoint(h->position(), v->position()));
    };

    toCorner();
    host.ctl()->setZoom(110);
    centred();
    toCorner();
    host.ctl()->resize(kControl + QSize(7, 3));
    centred();
}

void tst_PictureControl::zoomChangedRounding_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("percent");
    QTest::newRow("12.5 to even below") << 12.5 << 12;
    QTest::newRow("13.5 to even above") << 13.5 << 14;
    QTest::newRow("0.5") << 0.5 << 0;
    QTest::newRow("-2.5") << -2.5 << -2;
    QTest::newRow("99.6") << 99.6 << 100;
}

void tst_PictureControl::zoomChangedRounding()
{
    QFETCH(double, zoom);
    QFETCH(int, percent);
    Host host(kControl);
    QSignalSpy changed(host.ctl(), &SuperPicCtl::ZoomChanged);
    host.ctl()->setZoom(zoom);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), percent);
    QCOMPARE(host.ctl()->Zoom(), zoom);
}

// Before any picture, a zoom is reported and read back but changes nothing
// on screen.
void tst_PictureControl::zoomBeforeAnyPicture()
{
    Host host(kControl);
    const QRect before = host.surface()->geometry();
    QSignalSpy changed(host.ctl(), &SuperPicCtl::ZoomChanged);
    host.ctl()->setZoom(250);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 250);
    QCOMPARE(host.ctl()->Zoom(), 250.0);
    QCOMPARE(host.surface()->geometry(), before);
    QVERIFY(host.surface()->isHidden());
}

// Each zoom is one stretch of the natural-size picture to the surface's
// outer size (the border clips the last pixels), never a stretch of the
// previous zoom.
void tst_PictureControl::zoomIsOneStretchOfTheBuffer()
{
    const QString file = savePicture(m_dir.filePath("halves.bmp"), QSize(20, 10), Qt::red, Qt::blue);
    Host direct(kControl);
    direct.ctl()->LoadImage(file);
    direct.ctl()->setZoom(200);
    const QImage image = direct.ctl()->Image();
    QCOMPARE(direct.surface()->size(), QSize(44, 24));
    QCOMPARE(image.size(), QSize(42, 22));
    QCOMPARE(QColor(image.pixel(21, 5)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(22, 5)), QColor(Qt::blue));
    QCOMPARE(QColor(image.pixel(41, 21)), QColor(Qt::blue));

    Host stepped(kControl);
    stepped.ctl()->LoadImage(file);
    stepped.ctl()->setZoom(30);
    stepped.ctl()->setZoom(10);
    stepped.ctl()->setZoom(200);
    QCOMPARE(stepped.ctl()->Image(), image);
}

// The surface paints only what is exposed, scaled from the buffer as it
// paints, and a scroll moves what is already on screen. After each zoom and
// scroll step the screen, like a stretched copy of the whole (Image()),
// shows each pixel of the picture under each screen pixel's centre (same
// sampling, no smoothing, nothing left over from before the step), and
// bars that look as a full redraw of them does.
void tst_PictureControl::screenShowsTheStretchedPicture()
{
    const QSize picture(120, 80);
    QImage pattern(picture, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            pattern.setPixel(x, y, qRgb(x, y, 0x55));
    }
    const QString file = m_dir.filePath(QStringLiteral("pattern.bmp"));
    QVERIFY(pattern.save(file, "BMP"));
    Host host(kControl);
    host.ctl()->LoadImage(file);
    ScrollBarAdapter *h = host.ctl()->horizontalBar();
    ScrollBarAdapter *v = host.ctl()->verticalBar();
    QWidget *window = host.window();
    QWidget *client = host.viewportClient();

    auto screenShows = [&](const QString &step) {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QImage screen =
            window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!screen.isNull(), qPrintable(step));
        QWidget *surface = host.surface();
        const QSize stretched = surface->size();
        const QRect inner = surface->geometry().adjusted(1, 1, -1, -1);
        const QString copied = nearestNeighbourFault(host.ctl()->Image(), {}, picture, stretched);
        QVERIFY2(copied.isEmpty(), qPrintable(step + QStringLiteral(", the stretched copy: ") + copied));
        // The part of the picture not under a bar, in the viewport's inner area.
        QRect shown = inner.translated(surface->parentWidget()->mapTo(client, QPoint())) & client->rect();
        if (host.hbar()->isVisible())
            shown.setBottom(std::min(shown.bottom(), host.hbar()->y() - 1));
        if (host.vbar()->isVisible())
            shown.setRight(std::min(shown.right(), host.vbar()->x() - 1));
        const QRect onScreen(client->mapTo(window, shown.topLeft()), shown.size());
        const QPoint origin = client->mapTo(window, surface->parentWidget()->mapTo(client, inner.topLeft()))
                              - onScreen.topLeft();
        const QString painted = nearestNeighbourFault(screen.copy(onScreen), origin, picture, stretched);
        QVERIFY2(painted.isEmpty(), qPrintable(step + QStringLiteral(", on screen: ") + painted));
        // The bars as a full redraw of them shows them.
        host.hbar()->update();
        host.vbar()->update();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QImage redrawn =
            window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        for (QWidget *bar : {static_cast<QWidget *>(host.hbar()), static_cast<QWidget *>(host.vbar())}) {
            const QRect visible(client->mapTo(window, bar->pos()), bar->size());
            QVERIFY2(!bar->isVisible() || screen.copy(visible) == redrawn.copy(visible),
                     qPrintable(step + QStringLiteral(", ") + bar->objectName()));
        }
    };

    screenShows(QStringLiteral("loaded"));
    for (const double zoom : {350.0, 1000.0, 990.0, 110.0, 100.0, 250.0, 1000.0}) {
        host.ctl()->setZoom(zoom);
        screenShows(QStringLiteral("zoom %1").arg(zoom));
    }
    const QList<std::pair<ScrollBarAdapter *, int>> scrolls = {{h, -20}, {h, -20}, {v, -5}, {h, 20},
                                                               {v, -20}, {h, -300}, {v, 7}};
    for (const auto &[bar, by] : scrolls) {
        QVERIFY(bar->setPosition(bar->position() + by));
        screenShows(QStringLiteral("scrolled to %1, %2").arg(h->position()).arg(v->position()));
    }
    QVERIFY(h->setPosition(0));
    QVERIFY(v->setPosition(v->maximum()));
    screenShows(QStringLiteral("corner"));
    host.ctl()->setZoom(500);
    screenShows(QStringLiteral("zoom 500 from the corner"));
}

// Drawing on the surface shows until the next zoom stretches the picture
// anew; clearing it leaves the picture at natural size on the background.
void tst_PictureControl::drawingLastsUntilTheNextZoom()
{
    Host host(kControl);
    host.ctl()->LoadImage(savePicture(m_dir.filePath("draw.bmp"), QSize(20, 10), Qt::red, Qt::blue));
    host.ctl()->setZoom(200);
    QImage green(4, 4, QImage::Format_RGB32);
    green.fill(Qt::green);
    host.ctl()->PaintPicture(green, 1, 1);
    QImage image = host.ctl()->Image();
    QCOMPARE(image.size(), QSize(42, 22));
    QCOMPARE(QColor(image.pixel(2, 2)), QColor(Qt::green));
    QCOMPARE(QColor(image.pixel(10, 10)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(30, 10)), QColor(Qt::blue));

    host.ctl()->Cls();
    image = host.ctl()->Image();
    QCOMPARE(QColor(image.pixel(2, 2)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(15, 5)), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(25, 5), SuperPicCtl::applicationWorkspaceColour());
    QCOMPARE(image.pixelColor(5, 15), SuperPicCtl::applicationWorkspaceColour());

    host.ctl()->PaintPicture(green, 1, 1);
    host.ctl()->setZoom(200);
    image = host.ctl()->Image();
    QCOMPARE(QColor(image.pixel(2, 2)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(30, 10)), QColor(Qt::blue));
}

// A zoom no widget can be as large as keeps the previous surface instead
// of overflowing.
void tst_PictureControl::zoomTooLargeKeepsSurface_data()
{
    QTest::addColumn<double>("zoom");
    QTest::newRow("absurd zoom") << 1e12;
    QTest::newRow("negative zoom") << -50.0;
    QTest::newRow("not a number") << std::nan("");
}

void tst_PictureControl::zoomTooLargeKeepsSurface()
{
    QFETCH(double, zoom);
    Host host(kControl);
    host.ctl()->LoadImage(savePicture(m_dir.filePath("500.bmp"), QSize(500, 500)));
    host.ctl()->setZoom(150);
    const QRect before = host.surface()->geometry();
    const QImage image = host.ctl()->Image();
    QSignalSpy changed(host.ctl(), &SuperPicCtl::ZoomChanged);

    host.ctl()->setZoom(zoom);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(host.surface()->size(), before.size());
    QCOMPARE(host.ctl()->Image(), image);

    host.ctl()->setZoom(200);
    QCOMPARE(host.surface()->size(), QSize(1004, 1004));
}

// 1000 % of the snapshot of a maximized window on a 3840 x 2160 screen:
// shown, since a zoom draws only what is exposed and allocates nothing
// (the stretched picture would take 3 GB).
void tst_PictureControl::thousandPercentOfALargeSnapshot()
{
    const QSize snapshot(3659, 2067);
    Host host(kControl);
    host.ctl()->LoadImage(savePicture(m_dir.filePath("4k.bmp"), snapshot));
    const auto residentMb = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
        return 0L;
    };
    const long before = residentMb();
    host.ctl()->setZoom(1000);
    QCOMPARE(host.surface()->size(), QSize(10 * (snapshot.width() + 2), 10 * (snapshot.height() + 2)));
    const QImage shown = host.window()->grab().toImage();
    const QColor middle = shown.pixelColor(host.ctl()->geometry().center());
    QVERIFY2(middle == QColor(Qt::red) || middle == QColor(Qt::blue), qPrintable(middle.name()));
    QVERIFY2(residentMb() - before < 256, qPrintable(QString::number(residentMb() - before)));
}

// A picture given without a file shows at 100 %; later zooms are reported
// but leave it at natural size.
void tst_PictureControl::pictureWithoutFileStaysAtNaturalSize()
{
    Host host(kControl);
    QImage picture(80, 60, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QSignalSpy changed(host.ctl(), &SuperPicCtl::ZoomChanged);
    host.ctl()->setPicture(picture);
    QCOMPARE(host.ctl()->BaseWidth(), 82);
    QCOMPARE(host.ctl()->BaseHeight(), 62);
    QCOMPARE(host.ctl()->Zoom(), 100.0);
    QVERIFY(host.surface()->isVisible());
    host.ctl()->setZoom(200);
    QCOMPARE(host.surface()->size(), QSize(82, 62));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(0).toInt(), 200);
}

// Cancelling the open dialog changes nothing and raises nothing.
void tst_PictureControl::openDialogCancelChangesNothing()
{
    platform::setProgramFolderOverride(m_dir.path());
    Host host(kControl);
    const QString first = savePicture(m_dir.filePath("first.bmp"), QSize(120, 80));
    host.ctl()->LoadImage(first);
    host.ctl()->setZoom(150);
    const QRect before = host.surface()->geometry();

    platform::ScriptedPrompter prompter;
    QSignalSpy changed(host.ctl(), &SuperPicCtl::ZoomChanged);
    host.ctl()->LoadImage(QString());
    platform::setProgramFolderOverride({});

    QCOMPARE(prompter.shown().size(), 1);
    const auto &shown = prompter.shown().first();
    QCOMPARE(shown.kind, platform::ScriptedPrompter::Kind::OpenFile);
    QCOMPARE(shown.text, QStringLiteral("Open Image"));
    QCOMPARE(shown.title, QDir::cleanPath(m_dir.path()));
    QCOMPARE(shown.defaultText, QStringLiteral("Supported Image Formats (*.gif *.jpg *.bmp)"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(host.ctl()->CurrentFile(), first);
    QCOMPARE(host.ctl()->Zoom(), 150.0);
    QCOMPARE(host.surface()->geometry(), before);
    QCOMPARE(host.ctl()->Picture().size(), QSize(120, 80));
}

void tst_PictureControl::openDialogLoadsChosenFile()
{
    Host host(kControl);
    const QString chosen = savePicture(m_dir.filePath("chosen.bmp"), QSize(64, 48));
    platform::ScriptedPrompter prompter;
    prompter.answer(chosen);
    QSignalSpy changed(host.ctl(), &SuperPicCtl::ZoomChanged);
    host.ctl()->LoadImage(QString());
    QCOMPARE(host.ctl()->CurrentFile(), chosen);
    QCOMPARE(host.ctl()->Picture().size(), QSize(64, 48));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 100);
}

// A file that cannot be read keeps the buffer: the older picture is shown
// again at 100 %, under the new file's name.
void tst_PictureControl::loadBadFileKeepsBuffer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty name content: no file at all
    QTest::addColumn<bool>("exists");

    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
    }
    QTest::newRow("missing") << "missing.jpg" << QByteArray() << false;
    QTest::newRow("empty") << "empty.jpg" << QByteArray() << true;
    QTest::newRow("truncated bitmap") << "truncated.jpg" << bmp.left(bmp.size() / 2) << true;
    QTest::newRow("bitmap header only") << "header.bmp" << bmp.left(54) << true;
    QTest::newRow("not a picture") << "notes.jpg" << QByteArray("just some text, not a picture") << true;
}

void tst_PictureControl::loadBadFileKeepsBuffer()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);

    Host host(kControl);
    host.ctl()->LoadImage(savePicture(m_dir.filePath("good.bmp"), QSize(90, 70)));
    host.ctl()->setZoom(300);
    const QString bad = m_dir.filePath(name);
    if (exists) {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QSignalSpy changed(host.ctl(), &SuperPicCtl::ZoomChanged);
    host.ctl()->LoadImage(bad);

    QCOMPARE(host.ctl()->CurrentFile(), bad);
    QCOMPARE(host.ctl()->Picture().size(), QSize(90, 70));
    QCOMPARE(host.ctl()->BaseWidth(), 92);
    QCOMPARE(host.ctl()->Zoom(), 100.0);
    QCOMPARE(host.surface()->size(), QSize(92, 72));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 100);
}

// The bitmap header's size is outside input: no declared size may overflow
// the check (a build with -fsanitize=undefined reports the huge rows), and a
// picture whose 32-bit form passes the reader's allocation limit is refused
// whatever its depth or compression. The limit is lowered to 4 MB, 1024 x
// 1024 pixels.
void tst_PictureControl::bitmapSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("compression");
    QTest::addColumn<bool>("pixels");
    QTest::addColumn<QSize>("loaded"); // empty: refused

    const int most = std::numeric_limits<qint32>::max();
    const int least = std::numeric_limits<qint32>::min();
    QTest::newRow("huge width x height") << most << most << 32 << 0 << false << QSize();
    QTest::newRow("huge, top row first") << most << least << 24 << 0 << false << QSize();
    QTest::newRow("huge run-length") << most << most << 8 << 1 << true << QSize();
    QTest::newRow("negative width") << -64 << 32 << 24 << 0 << true << QSize();
    QTest::newRow("zero width") << 0 << 32 << 24 << 0 << true << QSize();
    QTest::newRow("zero height") << 64 << 0 << 24 << 0 << true << QSize();
    QTest::newRow("negative height: top row first") << 64 << -32 << 24 << 0 << true << QSize(64, 32);
    QTest::newRow("8-bit at the limit") << 1024 << 1024 << 8 << 0 << true << QSize(1024, 1024);
    QTest::newRow("8-bit just over the limit") << 1024 << 1025 << 8 << 0 << true << QSize();
    QTest::newRow("24-bit just under the limit") << 1023 << 1024 << 24 << 0 << true << QSize(1023, 1024);
    QTest::newRow("32-bit just over the limit") << 1025 << 1024 << 32 << 0 << true << QSize();
    QTest::newRow("run-length at the limit") << 1024 << 1024 << 8 << 1 << true << QSize(1024, 1024);
    QTest::newRow("run-length just over the limit") << 1025 << 1024 << 8 << 1 << true << QSize();
}

void tst_PictureControl::bitmapSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bits);
    QFETCH(int, compression);
    QFETCH(bool, pixels);
    QFETCH(QSize, loaded);

    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(4);
    const auto restore = qScopeGuard([previousLimit] { QImageReader::setAllocationLimit(previousLimit); });
    const QString path = m_dir.filePath(QStringLiteral("crafted.bmp"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(craftBitmap(width, height, quint16(bits), quint32(compression), pixels));
    }
    const QImage image = viewer::loadPicture(path);
    QCOMPARE(image.size(), loaded.isEmpty() ? QSize(0, 0) : loaded);
}

// The snapshot is a bitmap named .jpg: the name does not decide the format.
void tst_PictureControl::formatComesFromContent()
{
    Host host(kControl);
    const QString file = savePicture(m_dir.filePath("~temp.jpg"), QSize(61, 33));
    QCOMPARE(QFile(file).exists(), true);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(2), QByteArray("BM"));
    }
    host.ctl()->LoadImage(file);
    QCOMPARE(host.ctl()->Picture().size(), QSize(61, 33));
    QCOMPARE(host.surface()->size(), QSize(63, 35));
}

// After unloading, the surface stays blank where it was, and zooms change
// nothing on screen.
void tst_PictureControl::unloadThenZoom()
{
    Host host(kControl);
    host.ctl()->setUseQuickBar(true);
    host.ctl()->setAllowZoomIn(true);
    host.ctl()->setAllowZoomOut(true);
    host.ctl()->LoadImage(savePicture(m_dir.filePath("unload.bmp"), QSize(500, 400)));
    auto *button1 = host.toolbar()->findChild<QWidget *>("tbrQuickFloatButton1");
    QTRY_VERIFY(button1->isEnabled());
    const QRect before = host.surface()->geometry();
    const int hMax = host.ctl()->horizontalBar()->maximum();

    host.ctl()->UnloadImage();
    QVERIFY(!button1->isEnabled());
    QVERIFY(host.ctl()->CurrentFile().isEmpty());
    QVERIFY(host.ctl()->Picture().isNull());
    QCOMPARE(host.ctl()->BaseWidth(), 0);
    QVERIFY(host.surface()->isVisible());
    QCOMPARE(host.surface()->geometry(), before);
    QCOMPARE(host.ctl()->Image().pixelColor(10, 10), SuperPicCtl::applicationWorkspaceColour());

    QSignalSpy changed(host.ctl(), &SuperPicCtl::ZoomChanged);
    host.ctl()->setZoom(200);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(host.surface()->geometry(), before);
    QCOMPARE(host.ctl()->horizontalBar()->maximum(), hMax);
    // The toolbar's tick gives the buttons back while the quick bar is on.
    QTRY_VERIFY(button1->isEnabled());
}

// Recall puts stored positions back only while both maxima are unchanged.
void tst_PictureControl::recallPosition()
{
    Host host(kControl);
    host.ctl()->LoadImage(savePicture(m_dir.filePath("recall.bmp"), QSize(700, 500)));
    ScrollBarAdapter *h = host.ctl()->horizontalBar();
    ScrollBarAdapter *v = host.ctl()->verticalBar();
    QVERIFY(h->setPosition(-37));
    QVERIFY(v->setPosition(-11));
    host.ctl()->StorePosition();
    QVERIFY(h->setPosition(-200));
    QVERIFY(v->setPosition(-100));

    host.ctl()->RecallPosition();
    QCOMPARE(h->position(), -37);
    QCOMPARE(v->position(), -11);
    QCOMPARE(host.surface()->pos(), QPoint(-37, -11));

    host.ctl()->StorePosition();
    host.ctl()->resize(kControl.width() + 10, kControl.height());
    const int middle = h->position();
    host.ctl()->RecallPosition();
    QCOMPARE(h->position(), middle);
}

// Grown until the picture fits, the bars hide and keep their old maxima;
// recalling must not push the centred picture off centre.
void tst_PictureControl::recallLeavesAFittingPictureCentred()
{
    Host host(kControl);
    host.ctl()->LoadImage(savePicture(m_dir.filePath("fits-later.bmp"), QSize(400, 300)));
    ScrollBarAdapter *h = host.ctl()->horizontalBar();
    ScrollBarAdapter *v = host.ctl()->verticalBar();
    QVERIFY(h->setPosition(-37));
    QVERIFY(v->setPosition(-5));
    host.ctl()->StorePosition();
    host.window()->resize(800, 600);
    host.ctl()->resize(700, 500);
    QVERIFY(host.hbar()->isHidden() && host.vbar()->isHidden());
    const QPoint centred = host.surface()->pos();
    QCOMPARE(centred, QPoint(half((700 - 402) / 2.0), half((500 - 302) / 2.0)));

    host.ctl()->RecallPosition();
    QCOMPARE(host.surface()->pos(), centred);

    host.ctl()->resize(kControl);
    host.ctl()->RecallPosition();
    QCOMPARE(QPoint(h->position(), v->position()), QPoint(-37, -5));
    QCOMPARE(host.surface()->pos(), QPoint(-37, -5));
}

// A fresh control stores nothing: every value is its default.
void tst_PictureControl::savedPropertyDefaults()
{
    Host host(kControl);
    QVERIFY(host.ctl()->writeProperties().isEmpty());
    QCOMPARE(host.ctl()->AutoRedraw(), true);
    QCOMPARE(host.ctl()->BackColor(), SuperPicCtl::applicationWorkspaceColour());
    QCOMPARE(host.ctl()->Enabled(), true);
    QCOMPARE(host.ctl()->MousePointer(), qint16(0));
    QCOMPARE(host.ctl()->AllowZoomIn(), false);
    QCOMPARE(host.ctl()->AllowZoomOut(), false);
    QCOMPARE(host.ctl()->UseQuickBar(), false);
    QCOMPARE(host.ctl()->PanActive(), false);

    Host restored(kControl);
    restored.ctl()->readProperties({});
    QVERIFY(restored.ctl()->writeProperties().isEmpty());
}

void tst_PictureControl::savedPropertiesRoundTrip()
{
    Host host(kControl);
    SuperPicCtl *c = host.ctl();
    c->setAutoRedraw(false);
    c->setBackColor(QColor(10, 20, 30));
    c->setEnabled(false);
    c->setMousePointer(2);
    c->setAllowZoomIn(true);
    c->setAllowZoomOut(true);
    c->setUseQuickBar(true);
    c->setPanActive(true);
    const QVariantMap bag = c->writeProperties();
    QCOMPARE(bag.size(), 8);

    Host other(kControl);
    SuperPicCtl *r = other.ctl();
    r->readProperties(bag);
    QCOMPARE(r->AutoRedraw(), false);
    QCOMPARE(r->BackColor(), QColor(10, 20, 30));
    QCOMPARE(r->Enabled(), false);
    QCOMPARE(r->MousePointer(), qint16(2));
    QCOMPARE(r->cursor().shape(), Qt::CrossCursor);
    QCOMPARE(r->AllowZoomIn(), true);
    QCOMPARE(r->AllowZoomOut(), true);
    QCOMPARE(r->UseQuickBar(), true);
    QCOMPARE(r->PanActive(), true);
    QCOMPARE(other.surface()->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(r->writeProperties(), bag);
    // Restoring the colour reaches the surface only; setting it colours the
    // viewport as well.
    auto *viewport = other.ctl()->findChild<QWidget *>("picMain");
    QCOMPARE(viewport->palette().color(QPalette::Window), SuperPicCtl::applicationWorkspaceColour());
    QCOMPARE(host.ctl()->findChild<QWidget *>("picMain")->palette().color(QPalette::Window), QColor(10, 20, 30));
}

void tst_PictureControl::propertyChangedNotifications_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<bool>("notifies");
    for (const char *name : {"AllowZoomIn", "AllowZoomOut", "AutoRedraw", "BackColor", "Enabled", "MousePointer",
                             "PanActive", "UseQuickBar"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    QTest::newRow("Zoom") << "Zoom" << false;
    QTest::newRow("Picture") << "Picture" << false;
}

void tst_PictureControl::propertyChangedNotifications()
{
    QFETCH(QString, property);
    QFETCH(bool, notifies);
    Host host(kControl);
    SuperPicCtl *c = host.ctl();
    QSignalSpy changed(c, &SuperPicCtl::propertyChanged);
    const QHash<QString, std::function<void()>> setters = {
        {"AllowZoomIn", [c] { c->setAllowZoomIn(true); }},
        {"AllowZoomOut", [c] { c->setAllowZoomOut(true); }},
        {"AutoRedraw", [c] { c->setAutoRedraw(false); }},
        {"BackColor", [c] { c->setBackColor(Qt::white); }},
        {"Enabled", [c] { c->setEnabled(false); }},
        {"MousePointer", [c] { c->setMousePointer(11); }},
        {"PanActive", [c] { c->setPanActive(true); }},
        {"UseQuickBar", [c] { c->setUseQuickBar(true); }},
        {"Zoom", [c] { c->setZoom(120); }},
        {"Picture", [c] {
             QImage image(10, 10, QImage::Format_RGB32);
             image.fill(Qt::black);
             c->setPicture(image);
         }},
    };
    setters.value(property)();
    if (notifies) {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), property);
    } else {
        QCOMPARE(changed.count(), 0);
    }
}

// A host being designed gets neither the toolbar timer nor the hook.
void tst_PictureControl::designModeHasNoTimerAndNoHook()
{
    modScrollFix::HookedWindow = 0;
    Host host(kControl, SuperPicCtl::HostMode::Designing);
    QCOMPARE(modScrollFix::HookedWindow, WindowHandle(0));
    auto *timer = host.ctl()->findChild<QTimer *>("timToolbar");
    QVERIFY(timer);
    QVERIFY(!timer->isActive());

    Host running(kControl);
    QVERIFY(running.ctl()->findChild<QTimer *>("timToolbar")->isActive());
    QCOMPARE(modScrollFix::HookedWindow, MessageWindow::owning(running.viewportClient())->handle());
}

QObject *makePictureControlTests()
{
    return new tst_PictureControl;
}

#include "tst_picturecontrol.moc"
