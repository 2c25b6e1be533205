#include "GeorefCommands.h"

#include "app/modIni.h"
#include "geo/GeorefSources.h"
#include "geo/GeorefStore.h"
#include "geo/Proj.h"
#include "map/MapModel.h"
#include "map/MapStore.h"
#include "platform/Prompt.h"
#include "workspace/GeoStatus.h"
#include "workspace/GeorefDialog.h"
#include "workspace/MapPicture.h"
#include "workspace/frmMain.h"

#include <QFileInfo>
#include <QGuiApplication>

namespace georefcommands {

QPointF pictureOrigin(const frmMain *window)
{
    const MapPicture *p = window->picMap();
    return p->mapToScene(QPointF(p->contentsRect().topLeft())) * geo::kTwipsPerPixel;
}

std::optional<geo::Georeference> read(frmMain *window)
{
    std::optional<geo::Georeference> g;
    QString why;
    if (!geo::readGeoreference(window->mapModel()->connection(), &g, &why)) {
        platform::reportFailure(QStringLiteral("读取地图配准失败, 地图按没有配准显示: "), why, window);
        return std::nullopt;
    }
    return g;
}

bool store(frmMain *window, const std::optional<geo::Georeference> &g)
{
    QSqlDatabase db = window->mapModel()->connection();
    map::MapStore writer([db] { return db; });
    QString why;
    const bool ok = writer.write(
        [&](QString *error) {
            QSqlDatabase d = db;
            return g ? geo::writeGeoreference(d, *g, error) : geo::clearGeoreference(d, error);
        },
        &why);
    if (!ok) {
        platform::reportFailure(g ? QStringLiteral("地图配准没有保存: ") : QStringLiteral("地图配准没有清除: "), why,
                                window);
        return false;
    }
    window->geoStatus()->setGeoreference(g);
    return true;
}

void openDialog(frmMain *window)
{
    const MapPicture *picture = window->picMap();
    GeorefDialog dialog(picture->picture(), pictureOrigin(window), modIni::ReadIniValue(QStringLiteral("MapPicture")),
                        read(window), window);
    if (platform::prompter().runDialog(&dialog, window) != QDialog::Accepted || !dialog.georeference())
        return;
    if (store(window, dialog.georeference()))
        platform::MsgBox(QStringLiteral("地图配准已保存 (%1, %2)。")
                             .arg(geo::methodCaption(dialog.georeference()->method),
                                  geo::crsName(dialog.georeference()->fitEpsg)),
                         platform::vbInformation, window);
}

void clear(frmMain *window)
{
    if (!read(window)) {
        platform::MsgBox(QStringLiteral("地图还没有配准。"), platform::vbInformation, window);
        return;
    }
    if (platform::MsgBox(QStringLiteral("清除地图配准吗? 所有用户的地图都将没有经纬度, GIS 格式也不能再导出。"),
                         platform::vbQuestion + platform::vbYesNo, window) != platform::vbYes)
        return;
    store(window, std::nullopt);
}

void offerFromPicture(frmMain *window, const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QStringLiteral("tif") && suffix != QStringLiteral("tiff"))
        return;
    QString why;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto set = geo::readGeoTiff(path, &why);
    QGuiApplication::restoreOverrideCursor();
    if (!set)
        return; // no georeference of its own (or none that can be read)
    if (platform::MsgBox(QStringLiteral("这张图片带有地理参考 (%1)。要用它配准地图吗?")
                             .arg(set->epsg ? QStringLiteral("EPSG:%1 %2").arg(set->epsg).arg(geo::crsName(set->epsg))
                                            : QStringLiteral("坐标系未说明")),
                         platform::vbQuestion + platform::vbYesNo, window) != platform::vbYes)
        return;
    if (!set->epsg) {
        platform::MsgBox(QStringLiteral("图片没有说明坐标系, 请用“地图配准…”载入它并填写坐标系。"),
                         platform::vbInformation, window);
        return;
    }
    // Corner points in degrees are fitted in their zone, as the dialog does.
    int fitEpsg = set->epsg;
    std::vector<geo::ControlPoint> points = set->points;
    const int display = geo::geographicBaseOf(set->epsg) == geo::kWgs84 ? geo::kWgs84 : geo::kCgcs2000;
    if (geo::isGeographic(set->epsg)) {
        QPointF centre;
        for (const auto &p : points)
            centre += p.world;
        fitEpsg = geo::projectedSystemFor(centre / double(points.size()), display);
        const geo::CrsTransform toFit(set->epsg, fitEpsg);
        for (auto &p : points)
            p.world = toFit.forward(p.world).value_or(QPointF(qQNaN(), qQNaN()));
    }
    const auto g = geo::makeGeoreference(set->method.value_or(geo::Method::Affine), fitEpsg, display, points,
                                         pictureOrigin(window), window->picMap()->picture().size(), &why);
    if (!g) {
        platform::MsgBox(QStringLiteral("图片的地理参考不能使用: ") + why, platform::vbInformation, window);
        return;
    }
    store(window, g);
}

} // namespace georefcommands
