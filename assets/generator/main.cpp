/*
 * Draws the program's pictures and stores them under the one folder named on the command line.
 * SatelliteMap, Pictograms and MovePointers each return a finished image, which goes straight to a
 * single AssetWriter with a relative path and a size. One flag gathers the failures and decides
 * the exit status.
 */
#include "AssetWriter.h"
#include "MovePointers.h"
#include "Pictograms.h"
#include "SatelliteMap.h"

#include <QGuiApplication>
#include <cstdio>
#include <utility>

int main(int argc, char *argv[])
{
    // Nothing is shown; drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked only after QGuiApplication is built, because Qt takes its own options, such as
    // -platform, out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: cityinfo-assetgen OUTPUT-FOLDER\n");
        return 2;
    }
    AssetWriter out(QString::fromLocal8Bit(argv[1]));
    // Updated with &=, which does not short-circuit: after a failed write the remaining pictures
    // are still attempted.
    bool ok = true;
    // The seed is fixed: the same picture on every run.
    ok &= out.write(SatelliteMap(20240611).render(), QStringLiteral("map/satellite.jpg"), {1024, 768}, 90);

    for (const QString &key : Pictograms::categoryKeys()) {
        ok &= out.write(Pictograms::category(key, 24), QStringLiteral("icons/%1.png").arg(key), {24, 24});
        // Qt's @2x naming: the 48-pixel image stands in for the 24-pixel one on screens with a
        // scale factor of 2.
        ok &= out.write(Pictograms::category(key, 48), QStringLiteral("icons/%1@2x.png").arg(key), {48, 48});
    }
    ok &= out.write(Pictograms::defaultPin(24), QStringLiteral("icons/default.png"), {24, 24});
    ok &= out.write(Pictograms::defaultPin(48), QStringLiteral("icons/default@2x.png"), {48, 48});
    ok &= out.write(Pictograms::listItem(16), QStringLiteral("icons/listitem.png"), {16, 16});
    ok &= out.write(Pictograms::listItem(32), QStringLiteral("icons/listitem@2x.png"), {32, 32});

    ok &= out.write(Pictograms::zoom(true, 16), QStringLiteral("toolbar/zoomin.png"), {16, 16});
    ok &= out.write(Pictograms::zoom(true, 32), QStringLiteral("toolbar/zoomin@2x.png"), {32, 32});
    ok &= out.write(Pictograms::zoom(false, 16), QStringLiteral("toolbar/zoomout.png"), {16, 16});
    ok &= out.write(Pictograms::zoom(false, 32), QStringLiteral("toolbar/zoomout@2x.png"), {32, 32});

    for (const auto &[image, name] : {std::pair{MovePointers::dragging(), "101"}, std::pair{MovePointers::ready(), "102"}}) {
        // The viewer sets the hot spot by number; it must sit on the cross.
        if (image.pixel(MovePointers::kHotSpot) != qRgba(0, 0, 0, 255)) {
            std::fprintf(stderr, "cityinfo-assetgen: cursors/%s.png: hot spot is off the arrow\n", name);
            // The cursor is still written below; only the exit status changes.
            ok = false;
        }
        ok &= out.write(image, QStringLiteral("cursors/%1.png").arg(QLatin1String(name)), {32, 32});
    }

    std::printf("cityinfo-assetgen: %d files written to %s\n", out.written(), argv[1]);
    return ok ? 0 : 1;
}
