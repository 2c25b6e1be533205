#pragma once
// The map's georeference: where the map picture lies on the earth. It is
// stored in the database (GeorefStore) so every clerk's program uses the
// same one, and it is made in the georeferencing dialog.
//
// Items stay where the map keeps them, in twips; a position on the earth is
// computed from them. The picture's pixel (0, 0) corner lies at
// `originTwips` on the map (where the main window draws the picture), and
// the place an item stands for is the centre of its icon: kAnchorTwips from
// its top-left corner (Left, Top).

#include "geo/Proj.h"
#include "geo/Transform.h"

#include <QPointF>
#include <QSize>
#include <memory>
#include <optional>
#include <vector>

namespace geo {

// The centre of an item's icon from its top-left corner, twips: half the
// item's width across, half the icon's height (360) down.
inline constexpr double kAnchorLeft = 547.5;
inline constexpr double kAnchorTop = 180;
inline constexpr double kTwipsPerPixel = 15;

struct Georeference
{
    Method method = Method::Affine;
    int fitEpsg = 0;               // the projected system the fit is made in
    int displayEpsg = kCgcs2000;   // longitude/latitude shown and exported
    std::vector<ControlPoint> points; // world coordinates in fitEpsg
    Homography toWorld;            // picture pixel -> fitEpsg
    QPointF originTwips;           // the picture's corner on the map
    QSize pictureSize;             // of the picture it was made on
};

// The georeference made from its control points: the fit, or nullopt
// (with why, in Chinese) when the points do not determine the method.
std::optional<Georeference> makeGeoreference(Method method, int fitEpsg, int displayEpsg,
                                             const std::vector<ControlPoint> &points, const QPointF &originTwips,
                                             const QSize &pictureSize, QString *why);

// Computations with a georeference: built once, used for every pointer
// move or item. Not shared between threads.
class GeoFrame
{
public:
    explicit GeoFrame(Georeference georeference);
    ~GeoFrame();
    GeoFrame(const GeoFrame &) = delete;
    GeoFrame &operator=(const GeoFrame &) = delete;

    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }
    const Georeference &georeference() const { return m_g; }
    int displayEpsg() const { return m_g.displayEpsg; }

    QPointF pixelOfTwips(const QPointF &twips) const { return (twips - m_g.originTwips) / kTwipsPerPixel; }
    QPointF twipsOfPixel(const QPointF &pixel) const { return pixel * kTwipsPerPixel + m_g.originTwips; }
    static QPointF anchorOf(double left, double top) { return {left + kAnchorLeft, top + kAnchorTop}; }

    // A map point (twips) in the fit's projected system, and in longitude/
    // latitude of the display system.
    std::optional<QPointF> projectedOfTwips(const QPointF &twips) const;
    std::optional<QPointF> lonLatOfTwips(const QPointF &twips) const;
    // And back: longitude/latitude of `epsg` (a geographic or projected
    // system) to the map's twips.
    std::optional<QPointF> twipsOf(const QPointF &coordinates, int epsg) const;
    std::optional<QPointF> twipsOfLonLat(const QPointF &lonLat) const { return twipsOf(lonLat, m_g.displayEpsg); }
    // Longitude/latitude in another geographic system (WGS 84 for GeoJSON).
    std::optional<QPointF> lonLatOfTwipsIn(const QPointF &twips, int geographicEpsg) const;

    // Metres on the ground a twip on the map stands for near `twips`
    // (the mean of the two directions), geodesic.
    std::optional<double> metresPerTwipAt(const QPointF &twips) const;
    // The direction of true north on the map at `twips`: degrees clockwise
    // from the map's up (0 for a picture with north at the top).
    std::optional<double> northAngleAt(const QPointF &twips) const;

private:
    const CrsTransform *transformTo(int epsg) const;

    Georeference m_g;
    std::optional<Homography> m_toPixel;
    CrsTransform m_toDisplay;
    mutable std::vector<std::unique_ptr<CrsTransform>> m_others;
    bool m_valid = false;
    QString m_error;
};

} // namespace geo
