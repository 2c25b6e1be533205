/*
 * Carries the map's georeference between the database, the dialog and the status bar. Reading and
 * writing run as database jobs whose answers come back later in a callback, so the window is held
 * through a QPointer and tested before it is used. The dialog and the clear command both start
 * with a read, so they work from what is stored at that moment. A GeoTIFF's own georeference goes
 * straight to the write. After a successful write the status bar is given the new value.
 */
#include "GeorefCommands.h"

#include "app/modIni.h"
#include "geo/GeorefSources.h"
#include "geo/GeorefStore.h"
#include "geo/Proj.h"
#include "map/MapModel.h"
#include "db/Database.h"
#include "db/Session.h"
#include "map/MapStore.h"
#include "platform/Prompt.h"
#include "workspace/GeoStatus.h"
#include "workspace/GeorefDialog.h"
#include "workspace/MapPicture.h"
#include "workspace/frmMain.h"

#include <QFileInfo>
#include <QPointer>
#include <QGuiApplication>

namespace georefcommands {

// Takes the corner of the contents rectangle, not of the whole item, so a border round the picture
// does not shift the fit. The scene counts in pixels, hence the factor to twips.
QPointF pictureOrigin(const frmMain *window)
{
    const MapPicture *p = window->picMap();
    return p->mapToScene(QPointF(p->contentsRect().topLeft())) * geo::kTwipsPerPixel;
}

namespace {

// Brings the outcome from the database job to the callback. With `ok` true an empty `georeference`
// means that none is stored; with `ok` false `why` says what failed.
struct ReadBack
{
    bool ok = false;
    QString why;
    std::optional<geo::Georeference> georeference;
};

struct Stored
{
    bool ok = false;
    QString why;
};

} // namespace

void read(frmMain *window, Read done)
{
    const QPointer<frmMain> asker(window);
    window->mapModel()->database()->run<ReadBack>(
        window,
        [](db::Session &s) {
            ReadBack r;
            r.ok = geo::readGeoreference(s.connection(), &r.georeference, &r.why);
            return r;
        },
        [asker, done = std::move(done)](ReadBack r) {
            if (!r.ok) {
                platform::reportFailure(QStringLiteral("读取地图配准失败, 地图按没有配准显示: "), r.why, asker);
                // A failed read must look like no georeference to `done`, so whatever the reader
                // may have filled in is dropped.
                r.georeference.reset();
            }
            // `done` runs without a test of the window, so a callback that touches the window has
            // to test its own pointer.
            done(r.georeference);
        });
}

void store(frmMain *window, const std::optional<geo::Georeference> &g, std::function<void(bool)> done)
{
    const QPointer<frmMain> asker(window);
    window->mapModel()->database()->run<Stored>(
        window,
        [g](db::Session &s) {
            Stored r;
            // The change goes through the session's MapStore, not straight to the connection, so
            // it counts as a map write. The lambda writes when `g` holds a value and clears when
            // it is empty.
            map::MapStore &writer = s.keep<map::MapStore>();
            r.ok = writer.write(
                [&](QString *error) {
                    return g ? geo::writeGeoreference(s.connection(), *g, error)
                             : geo::clearGeoreference(s.connection(), error);
                },
                &r.why);
            return r;
        },
        [asker, g, done = std::move(done)](Stored r) {
            // With the window gone there is nothing to update and nobody to tell, and `done` is
            // not called either: a caller cannot count on it for cleaning up.
            if (!asker)
                return;
            // The status bar changes after the database has accepted the write. A refused write
            // leaves the bar showing the georeference it had.
            if (!r.ok)
                platform::reportFailure(g ? QStringLiteral("地图配准没有保存: ") : QStringLiteral("地图配准没有清除: "),
                                        r.why, asker);
            else
                asker->geoStatus()->setGeoreference(g);
            // Callers may leave `done` out, and calling an empty std::function throws.
            if (done)
                done(r.ok);
        });
}

void openDialog(frmMain *window)
{
    // The second argument runs later, when the stored georeference has arrived; the dialog then
    // starts from that value.
    read(window, [asker = QPointer<frmMain>(window)](const std::optional<geo::Georeference> &stored) {
        if (!asker)
            return;
        frmMain *window = asker;
        const MapPicture *picture = window->picMap();
        GeorefDialog dialog(picture->picture(), pictureOrigin(window),
                            modIni::ReadIniValue(QStringLiteral("MapPicture")), stored, window);
        if (platform::prompter().runDialog(&dialog, window) != QDialog::Accepted || !dialog.georeference())
            return;
        const geo::Georeference made = *dialog.georeference();
        // This reports success alone, since store() has already told the clerk about a failure.
        store(window, made, [asker, made](bool ok) {
            if (ok && asker)
                platform::MsgBox(QStringLiteral("地图配准已保存 (%1, %2)。")
                                     .arg(geo::methodCaption(made.method), geo::crsName(made.fitEpsg)),
                                 platform::vbInformation, asker);
        });
    });
}

void clear(frmMain *window)
{
    read(window, [asker = QPointer<frmMain>(window)](const std::optional<geo::Georeference> &stored) {
        if (!asker)
            return;
        if (!stored) {
            platform::MsgBox(QStringLiteral("地图还没有配准。"), platform::vbInformation, asker);
            return;
        }
        if (platform::MsgBox(QStringLiteral("清除地图配准吗? 所有用户的地图都将没有经纬度, GIS 格式也不能再导出。"),
                             platform::vbQuestion + platform::vbYesNo, asker) != platform::vbYes)
            return;
        store(asker, std::nullopt);
    });
}

void offerFromPicture(frmMain *window, const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The suffix decides before the file is opened: "MAP.TIF" becomes "tif" and goes on, "map.png"
    // ends here.
    if (suffix != QStringLiteral("tif") && suffix != QStringLiteral("tiff"))
        return;
    QString why;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto set = geo::readGeoTiff(path, &why);
    // The override cursor is a stack, so each set needs its restore, and it comes before any
    // question is shown.
    QGuiApplication::restoreOverrideCursor();
    if (!set)
        return; // no georeference of its own (or none that can be read)
    if (platform::MsgBox(QStringLiteral("这张图片带有地理参考 (%1)。要用它配准地图吗?")
                             .arg(set->epsg ? QStringLiteral("EPSG:%1 %2").arg(set->epsg).arg(geo::crsName(set->epsg))
                                            : QStringLiteral("坐标系未说明")),
                         platform::vbQuestion + platform::vbYesNo, window) != platform::vbYes)
        return;
    // Code 0 means that the file names no system. Its numbers could then be degrees or metres of
    // any zone, so the clerk has to supply the code in the dialog.
    if (!set->epsg) {
        platform::MsgBox(QStringLiteral("图片没有说明坐标系, 请用“地图配准…”载入它并填写坐标系。"),
                         platform::vbInformation, window);
        return;
    }
    // Corner points in degrees are fitted in their zone, as the dialog does.
    int fitEpsg = set->epsg;
    std::vector<geo::ControlPoint> points = set->points;
    // Only a system based on WGS 84 is displayed in WGS 84; every other base gets CGCS2000.
    const int display = geo::geographicBaseOf(set->epsg) == geo::kWgs84 ? geo::kWgs84 : geo::kCgcs2000;
    if (geo::isGeographic(set->epsg)) {
        // The mean of the points picks the zone: corners at longitudes 116, 118, 118 and 116 add
        // up to 468, and 468 / 4 gives 117.
        QPointF centre;
        for (const auto &p : points)
            centre += p.world;
        fitEpsg = geo::projectedSystemFor(centre / double(points.size()), display);
        const geo::CrsTransform toFit(set->epsg, fitEpsg);
        for (auto &p : points)
            p.world = toFit.forward(p.world).value_or(QPointF(qQNaN(), qQNaN()));
    }
    // A source that names no method is fitted with the affine one.
    const auto g = geo::makeGeoreference(set->method.value_or(geo::Method::Affine), fitEpsg, display, points,
                                         pictureOrigin(window), window->picMap()->picture().size(), &why);
    if (!g) {
        platform::MsgBox(QStringLiteral("图片的地理参考不能使用: ") + why, platform::vbInformation, window);
        return;
    }
    store(window, g);
}

} // namespace georefcommands
