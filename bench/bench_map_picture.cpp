// An aerial photo as the map: a 12,000 x 9,000 JPEG, made here, opened as
// the map's picture and shown (read by its content, put on the map, the
// view painted), next to the floor of QImageReader decoding the same file
// in the same run; and the memory the map holds for it once it has been
// opened, zoomed from 5 % to 800 % and scrolled across, above what the
// empty map held before, next to the decoded picture's size.
//
//   bench_map_picture [repetitions]

#include "BenchMemory.h"
#include "BenchSupport.h"
#include "db/Database.h"
#include "map/MapModel.h"
#include "workspace/MapPicture.h"
#include "workspace/MapPictureFile.h"
#include "workspace/MapScene.h"
#include "workspace/MapView.h"

#include <QImageReader>
#include <QImageWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QSize kPhoto(12000, 9000);
const QSize kWindow(1280, 960);
constexpr double kOpenTarget = 1.5;
constexpr double kMemoryTarget = 1.3; // times the decoded picture

// A photo-like picture: smooth shades with fine detail over them, so that
// the file is as hard to decode as an aerial photo, not a flat colour.
QString writePhoto(const QTemporaryDir &dir)
{
    QImage image(kPhoto, QImage::Format_RGB32);
    quint32 noise = 12345;
    for (int y = 0; y < kPhoto.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kPhoto.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 28);
            row[x] = qRgb((x / 40 + grain * 3) & 0xFF, (y / 30 + grain * 2) & 0xFF, ((x ^ y) >> 4) & 0xFF);
        }
    }
    const QString path = dir.filePath(QStringLiteral("aerial.jpg"));
    QImageWriter writer(path, "jpeg");
    writer.setQuality(85);
    if (!writer.write(image)) {
        std::fprintf(stderr, "bench: writing %s failed: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return {};
    }
    return path;
}

void settle(MapView &view)
{
    QCoreApplication::processEvents();
    view.viewport()->repaint();
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = bench::makeApplication(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const QString path = writePhoto(dir);
    if (path.isEmpty())
        return 1;

    db::Database noDatabase; // the picture alone: no item is read
    map::MapModel model(&noDatabase);
    MapScene scene(&model);
    MapView view(&scene);
    view.resize(kWindow);
    view.show();
    settle(view);
    const long emptyKb = bench::statusKb("VmRSS:");
    const bool fresh = bench::resetPeak();

    // Memory: opened once, zoomed through every step, scrolled across.
    const mappicture::Loaded loaded = mappicture::load(path);
    if (loaded.image.isNull()) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(loaded.why));
        return 1;
    }
    const double decodedMb = double(loaded.image.sizeInBytes()) / 1048576;
    scene.setMapPicture(loaded.image);
    settle(view);
    for (double zoom = MapView::kMinZoom; zoom < MapView::kMaxZoom; zoom = MapView::nextZoom(zoom, true)) {
        view.zoomAt(zoom);
        settle(view);
    }
    view.zoomAt(MapView::kMaxZoom);
    for (int step = 0; step <= 10; ++step) {
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum() * step / 10);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() * step / 10);
        settle(view);
    }
    view.zoomAt(1);
    settle(view);
    const long heldKb = bench::statusKb("VmRSS:");
    const long peakKb = bench::statusKb("VmHWM:");
    const double heldMb = (heldKb - emptyKb) / 1024.0;
    const bool memoryOk = heldMb <= kMemoryTarget * decodedMb;
    std::printf("memory, %dx%d JPEG opened, zoomed 5%%..800%% and scrolled across: %.1f MB above the empty map's "
                "%.1f MB = %.2f x the decoded picture's %.1f MB (target <= %.1f x) %s; peak while opening %.1f MB "
                "above%s\n",
                kPhoto.width(), kPhoto.height(), heldMb, emptyKb / 1024.0, heldMb / decodedMb, decodedMb,
                kMemoryTarget, memoryOk ? "ok" : "MISSED", (peakKb - emptyKb) / 1024.0,
                fresh ? "" : " (the peak could not be reset)");
    std::fflush(stdout);

    // Time: the floor decodes the file; opening also puts it on the map and
    // paints the view. The shipped picture comes back before each run, so
    // that one picture is held at a time, as for the user.
    const double floorMs = bench::medianMs(repetitions, [&] {
        QImageReader reader(path);
        reader.setAllocationLimit(int(mappicture::kMaxPictureBytes >> 20));
        const QImage decoded = reader.read();
        if (decoded.isNull())
            std::fprintf(stderr, "bench: the floor's decoding failed: %s\n", qPrintable(reader.errorString()));
    });
    scene.setMapPicture({});
    settle(view);
    const double openMs = bench::medianMs(repetitions, [&] {
        const mappicture::Loaded opened = mappicture::load(path);
        scene.setMapPicture(opened.image);
        settle(view);
        scene.setMapPicture({});
    });
    const bool openOk = bench::report("open a 12000x9000 JPEG as the map", openMs, floorMs, kOpenTarget);
    return memoryOk && openOk ? 0 : 1;
}
