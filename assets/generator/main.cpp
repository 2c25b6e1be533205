#include "AssetWriter.h"
#include "SatelliteMap.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Nothing is shown; drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: cityinfo-assetgen OUTPUT-FOLDER\n");
        return 2;
    }
    AssetWriter out(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    ok &= out.write(SatelliteMap(20240611).render(), QStringLiteral("map/satellite.jpg"), {1024, 768}, 90);
    std::printf("cityinfo-assetgen: %d files written\n", out.written());
    return ok ? 0 : 1;
}
