/*
 * Turns the map in the main window into one page, shown in Qt's print preview or written as a PDF.
 * The constructor takes the title, scale, visible part and legend from the window; layout() places
 * the parts in millimetres, and paint() turns these into device dots and draws them for both
 * commands. The map is rendered live while the visible part and the counts stay fixed, so the view
 * must not scroll or zoom between construction and painting. The view and the georeference are
 * borrowed, so the window must outlive the object.
 */
#include "MapPrint.h"

#include "app/MapScale.h"
#include "app/modIni.h"
#include "data/Catalogue.h"
#include "map/MapModel.h"
#include "mapitem/usrItem.h"
#include "platform/AppInfo.h"
#include "platform/AtomicFile.h"
#include "platform/Prompt.h"
#include "platform/Twips.h"
#include "workspace/MapItemsLayer.h"
#include "workspace/MapPicture.h"
#include "workspace/MapScene.h"
#include "workspace/MapView.h"
#include "workspace/GeoStatus.h"
#include "workspace/ScaleCalibration.h"
#include "workspace/frmMain.h"
#include "geo/Georeference.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QStandardPaths>
#include <QToolBar>
#include <array>
#include <cmath>

namespace {
// The page's parts, millimetres.
constexpr double kMargin = 10;
constexpr double kTitleHeight = 10;
constexpr double kDateHeight = 6;
// 10 for the title and 6 for the date leave 3 mm free above the map.
constexpr double kHeaderHeight = 19; // title, date and the space under them
constexpr double kGap = 5;
constexpr double kLegendWidth = 50;
constexpr double kLegendHeading = 10;
constexpr double kLegendRow = 8;
constexpr double kScaleHeight = 14;
constexpr double kScaleGap = 3;
constexpr double kArrowWidth = 12;
constexpr double kArrowHeight = 20;
// The bar takes at most this part of the map's width, and at most 80 mm.
constexpr double kBarShare = 0.4;
constexpr double kBarMax = 80;

// Sized in points, so the text keeps its size on paper whatever the device's resolution.
QFont pageFont(double points, bool bold = false)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// The text stays on one line: it is not wrapped when it is wider than the rectangle.
void drawText(QPainter *painter, const QRectF &at, const QFont &font, int flags, const QString &text)
{
    painter->setFont(font);
    painter->drawText(at, flags | Qt::TextSingleLine, text);
}

QString documentsFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : docs;
}
} // namespace

MapPrint::MapPrint(const frmMain &window, const QDate &date)
    : m_view(window.mapView()), m_title(window.picMap()->title()), m_date(date),
      m_scale(modIni::ReadIniValue(QStringLiteral("scale"), QStringLiteral("1:100")))
{
    // A clerk's own picture without a title has no caption: the page is
    // titled with the program's name then.
    if (m_title.isEmpty())
        m_title = platform::appTitle();
    // The satellite picture as its box shows it (not the box's border, nor
    // the box's empty part when it is larger than the picture), as far as
    // it is in view.
    const MapPicture *picture = window.picMap();
    const QRectF inside(picture->contentsRect());
    // Cut to the picture's own size, since the picture is drawn unscaled from the inside's
    // top-left corner and may be smaller than the box.
    const QRectF drawn = inside & QRectF(inside.topLeft(), picture->picture().deviceIndependentSize());
    // The palette column stays pinned to the window over a zoomed or
    // scrolled map: what lies under it is not in view.
    const QRect mapPart = m_view->viewport()->rect().adjusted(window.mapScene()->paletteWidth(), 0, 0, 0);
    // From the picture's coordinates to the scene's, then to the viewport's. The result is rounded
    // outwards to whole pixels and then cut to the uncovered part of the viewport; it is empty
    // when the picture is scrolled out of sight.
    m_source = m_view->viewportTransform().mapRect(picture->mapRectToScene(drawn)).toAlignedRect() & mapPart;
    // Mapped back from the rounded pixels rather than taken from the picture, so that scale, grid
    // and legend refer to exactly the area that is rendered.
    const QRectF shown = m_view->viewportTransform().inverted().mapRect(QRectF(m_source));
    m_twipsAcross = platform::pixelsToTwips(shown.width());
    m_shown = shown;
    m_frame = window.geoStatus() ? window.geoStatus()->frame() : nullptr;
    // The frame works in twips, so the scene point is converted first. North is taken at the
    // centre and used for the whole page; it stays straight up when the frame has no answer there.
    if (m_frame && !m_source.isEmpty())
        m_northAngle = m_frame->northAngleAt(shown.center() * platform::kTwipsPerPixel).value_or(0);

    // The items as the map draws them: on a shown layer, where they show
    // at the view's zoom.
    MapItemsLayer::Counts counts{};
    // With nothing in view the counts stay zero and the legend stays empty.
    if (!m_source.isEmpty())
        counts = window.mapScene()->itemsLayer()->countsIn(shown);
    for (int c = 0; c < data::kCategoryCount; ++c) {
        if (counts[size_t(c)] == 0)
            continue;
        const data::Category &category = data::categories()[size_t(c)];
        // Entries follow the order of the category table, and categories without an item in view
        // have been skipped.
        m_legend.append({category.caption, usrItem::categoryPicture(category.key), counts[size_t(c)]});
    }
}

QString MapPrint::dateText() const
{
    return m_date.toString(QStringLiteral("yyyy年M月d日"));
}

QPageLayout MapPrint::pageLayout(const PrintOptions &options)
{
    return QPageLayout(QPageSize(options.paper), options.orientation,
                       QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter);
}

// Works wholly in millimetres from the page's corner, margins included; paint() takes the margin
// off again. On A4 landscape the content is 277 × 190 mm, so the map starts at 29 mm and has 154
// mm of height above the scale bar.
MapPrint::Layout MapPrint::layout(const QPageLayout &page) const
{
    const QRectF content = page.paintRect(QPageLayout::Millimeter);
    Layout at;
    at.title = QRectF(content.left(), content.top(), content.width(), kTitleHeight);
    at.date = QRectF(content.left(), at.title.bottom(), content.width(), kDateHeight);

    // The map as large as the page allows, in the shape of the part of the
    // view it shows: the legend beside it or under its scale bar, whichever
    // leaves the map larger (beside on a landscape page, under on most
    // portrait ones). The map and what stands beside it are centred.
    const double top = content.top() + kHeaderHeight;
    const double below = content.bottom() - kScaleGap - kScaleHeight - top;
    // An empty legend still gets one row, for the note that paintLegend() writes there. Six
    // categories give 10 + 6 × 8 + 2 = 60 mm.
    const double legendHeight = kLegendHeading + kLegendRow * double(std::max<qsizetype>(1, m_legend.size())) + 2;
    // The largest size of the source's shape that fits the room. Negative room on a small page
    // counts as zero, and without a source the whole room is used, to hold the note in place of
    // the map.
    const auto fit = [this](double width, double height) {
        const QSizeF room(std::max(0.0, width), std::max(0.0, height));
        return m_source.isEmpty() ? room : QSizeF(m_source.size()).scaled(room, Qt::KeepAspectRatio);
    };
    const QSizeF beside = fit(content.width() - kGap - kLegendWidth, below);
    const QSizeF under = fit(content.width(), below - kGap - legendHeight);
    // Both candidates have the source's shape, so comparing widths is enough. A 4:3 view on A4
    // portrait with six categories gets 135 mm beside the legend but 190 mm above it, so the
    // legend goes under; on a tie it stands beside.
    const bool legendBeside = beside.width() >= under.width();
    const QSizeF map = legendBeside ? beside : under;
    // A square view on A4 landscape is 154 mm wide; with 55 mm for gap and legend, 68 mm remain,
    // so the map starts 34 mm in from the margin.
    const double left = content.left() + (content.width() - map.width() - (legendBeside ? kGap + kLegendWidth : 0)) / 2;
    at.map = QRectF(QPointF(left, top), map);
    // At least 60 mm wide, so that the scale's text has room under a narrow map.
    at.scale = QRectF(left, at.map.bottom() + kScaleGap, std::max(map.width(), 60.0), kScaleHeight);
    at.legend = legendBeside ? QRectF(at.map.right() + kGap, top, kLegendWidth, legendHeight)
                             : QRectF(left, at.scale.bottom() + kGap, kLegendWidth, legendHeight);
    // Inside the map, 3 mm from its top and right edges.
    at.northArrow = QRectF(at.map.right() - 3 - kArrowWidth, at.map.top() + 3, kArrowWidth, kArrowHeight);
    return at;
}

std::optional<double> MapPrint::metresPerMillimetre(const Layout &layout) const
{
    // A georeference takes precedence over the scale setting, and there is no falling back to the
    // setting when the frame gives no factor at the centre.
    const auto factor = m_frame && !m_shown.isEmpty()
                            ? m_frame->metresPerTwipAt(m_shown.center() * platform::kTwipsPerPixel)
                            : app::scaleFactor(m_scale);
    if (!factor || *factor <= 0 || layout.map.width() <= 0)
        return std::nullopt;
    // Metres a twip, times the twips across, over the printed width: 0.5 × 12000 / 200 mm gives 30
    // metres a millimetre. The result depends on the layout, since the same view printed larger
    // has a larger scale.
    const double v = *factor * m_twipsAcross / layout.map.width();
    if (!std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v;
}

std::optional<QString> MapPrint::ratioText(const Layout &layout) const
{
    const auto perMm = metresPerMillimetre(layout);
    if (!perMm || !std::isfinite(*perMm * 1000))
        return std::nullopt;
    // A metre is 1000 mm, so 30 metres a millimetre is a ratio of 1:30000 before rounding.
    return QStringLiteral("约1:") + calibration::roundedNumber(*perMm * 1000);
}

std::optional<MapPrint::ScaleBar> MapPrint::scaleBarFor(double metresPerMm, double maxLength)
{
    // Written as !(maxLength > 0) so that a NaN length is refused as well.
    if (!std::isfinite(metresPerMm) || metresPerMm <= 0 || !(maxLength > 0))
        return std::nullopt;
    const double most = metresPerMm * maxLength;
    if (!std::isfinite(most) || most <= 0)
        return std::nullopt;
    // The power of ten at or below the longest distance that fits. With 30 metres a millimetre and
    // 80 mm, 2400 m fit and the power is 1000; 5000 is too long, 2000 fits, and the bar becomes
    // 2000 / 30 = 66.7 mm.
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    // A hair of slack, so that a length that fits exactly is not lost to
    // rounding in the logarithm.
    for (const double step : {5.0, 2.0, 1.0}) {
        const double metres = step * power;
        if (metres <= most * (1 + 1e-9))
            return ScaleBar{metres, metres / metresPerMm};
    }
    // Reached when not even one times the power fits, as when the logarithm was rounded up; a
    // tenth of it is still a round length.
    return ScaleBar{power / 10, power / 10 / metresPerMm};
}

QString MapPrint::metresText(double metres)
{
    // Fifteen digits keep large lengths out of exponent form, and 'g' drops trailing zeros: "2000
    // 米", "0.5 米".
    return QString::number(metres, 'g', 15) + QStringLiteral(" 米");
}

// The order of drawing matters: the grid goes over the map, the frame over the ends of the grid's
// lines, and the north arrow over them all.
void MapPrint::paint(QPainter *painter, const QPageLayout &page, int resolution, bool northArrow, bool grid) const
{
    const Layout at = layout(page);
    // Dots a millimetre: 1200 dots an inch give about 47.2. Line widths and offsets are multiplied
    // by it too, so they print alike at different resolutions.
    const double dpm = resolution / 25.4;
    const QPointF origin = page.paintRect(QPageLayout::Millimeter).topLeft();
    // The painter's origin is the printable part's corner while the layout counts from the page's,
    // hence the subtraction.
    const auto device = [&](const QRectF &mm) { return QRectF((mm.topLeft() - origin) * dpm, mm.size() * dpm); };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::black);
    drawText(painter, device(at.title), pageFont(18, true), Qt::AlignHCenter | Qt::AlignBottom, m_title);
    drawText(painter, device(at.date), pageFont(10), Qt::AlignHCenter | Qt::AlignVCenter, dateText());

    const QRectF map = device(at.map);
    if (!m_source.isEmpty()) {
        painter->save();
        // layout() has already given the map the source's shape, so ignoring the aspect ratio
        // doesn't distort it; the picture fills the rectangle right up to its frame.
        m_view->render(painter, map, m_source, Qt::IgnoreAspectRatio);
        painter->restore();
    } else {
        drawText(painter, map, pageFont(10), Qt::AlignCenter, QStringLiteral("窗口中没有显示地图"));
    }
    // Without a source the grid's scale would be zero and its conversions would divide by it.
    if (grid && m_frame && !m_source.isEmpty())
        paintGrid(painter, at, origin, dpm);
    painter->setPen(QPen(Qt::black, 0.3 * dpm));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(map);

    paintLegend(painter, device(at.legend), dpm);
    paintScale(painter, device(at.scale), at, dpm);

    if (northArrow)
        paintNorthArrow(painter, device(at.northArrow), dpm);
    painter->restore();
}

// "北" over an arrow; on a georeferenced map the arrow turns to true north.
void MapPrint::paintNorthArrow(QPainter *painter, const QRectF &r, double dpm) const
{
    painter->setPen(QPen(Qt::black, 0.25 * dpm));
    // A nearly opaque white plate keeps the arrow readable over a dark photo.
    painter->setBrush(QColor(255, 255, 255, 220));
    painter->drawRoundedRect(r, 1.5 * dpm, 1.5 * dpm);
    painter->setPen(Qt::black);
    drawText(painter, QRectF(r.left(), r.top() + 0.5 * dpm, r.width(), 7 * dpm), pageFont(11, true), Qt::AlignCenter,
             QStringLiteral("北"));
    // The arrow's field runs from 8 mm below the plate's top, under the letter, to 2 mm above its
    // bottom. On the 20 mm plate the centre lies 13 mm down and half the arrow's length is 5 mm.
    const QPointF centre(r.center().x(), (r.top() + 8 * dpm + r.bottom() - 2 * dpm) / 2);
    painter->save();
    painter->translate(centre);
    // Positive angles turn clockwise on a painter, the same sense as m_northAngle. Moving the
    // origin to the centre first makes the arrow turn about its middle.
    painter->rotate(m_northAngle);
    const double half = (r.bottom() - 2 * dpm - (r.top() + 8 * dpm)) / 2;
    const QPointF tip(0, -half);
    // The notch lies 3 mm above the feet; the black and the white half share the edge from tip to
    // notch.
    const QPointF notch(0, half - 3 * dpm);
    const QPointF leftFoot(-3.5 * dpm, half);
    const QPointF rightFoot(3.5 * dpm, half);
    painter->setPen(QPen(Qt::black, 0.25 * dpm));
    painter->setBrush(Qt::black);
    painter->drawPolygon(QPolygonF({tip, leftFoot, notch}));
    painter->setBrush(Qt::white);
    painter->drawPolygon(QPolygonF({tip, notch, rightFoot}));
    painter->restore();
}

namespace {

// A round step of the grid, degrees: about four lines across `span`.
double gridStep(double span)
{
    static const double steps[] = {1.0 / 3600,  2.0 / 3600, 5.0 / 3600, 10.0 / 3600, 15.0 / 3600, 30.0 / 3600,
                                   1.0 / 60,    2.0 / 60,   5.0 / 60,   10.0 / 60,   15.0 / 60,   30.0 / 60,
                                   1,           2,          5,          10,          15,          30};
    // The steps ascend, so the first match is the finest that cuts the span into at most five
    // parts. A span of 0.1° is six steps of 1′ but three of 2′, so 2′ is taken.
    for (double s : steps)
        if (span / s <= 5)
            return s;
    // For spans over 150°.
    return 45;
}

// 102°42′30″E, seconds and minutes only where the step needs them.
QString degreesText(double value, bool longitude, double step)
{
    const QChar hemisphere = longitude ? (value < 0 ? QLatin1Char('W') : QLatin1Char('E'))
                                       : (value < 0 ? QLatin1Char('S') : QLatin1Char('N'));
    // Rounded to whole seconds before being split, so that 29.9999999° reads 30°00′ and never 60
    // minutes. 102.708333° is 369750 seconds: 102°, 42′ and 30″.
    const long long seconds = std::llround(std::abs(value) * 3600);
    QString text = QStringLiteral("%1°").arg(seconds / 3600);
    if (step < 1)
        text += QStringLiteral("%1′").arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'));
    if (step < 1.0 / 60)
        text += QStringLiteral("%1″").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return text + hemisphere;
}

} // namespace

// Lines of longitude and latitude over the printed map, each labelled where
// it leaves the map at the bottom (longitude) or the left (latitude).
void MapPrint::paintGrid(QPainter *painter, const Layout &at, const QPointF &origin, double dpm) const
{
    const QRectF map = at.map;
    // One factor serves both directions, because the printed map keeps the shape of the part
    // shown.
    const double k = m_shown.width() / map.width(); // scene pixels a millimetre
    // Page millimetres to map twips; toDevice below goes the other way and on to the painter's
    // dots.
    const auto toTwips = [&](const QPointF &mm) {
        return (m_shown.topLeft() + (mm - map.topLeft()) * k) * platform::kTwipsPerPixel;
    };
    const auto toDevice = [&](const QPointF &twips) {
        const QPointF mm = map.topLeft() + (twips / platform::kTwipsPerPixel - m_shown.topLeft()) / k;
        return (mm - origin) * dpm;
    };
    // The extent in degrees, from points along the map's edges.
    double lonMin = 1e9, lonMax = -1e9, latMin = 1e9, latMax = -1e9;
    // The corners alone aren't enough: on a turned or curved map the extremes can lie along an
    // edge, so 21 points are tried on each side. Points the frame can't convert are passed over.
    for (int i = 0; i <= 20; ++i) {
        const double f = i / 20.0;
        for (const QPointF &mm : {QPointF(map.left() + f * map.width(), map.top()),
                                  QPointF(map.left() + f * map.width(), map.bottom()),
                                  QPointF(map.left(), map.top() + f * map.height()),
                                  QPointF(map.right(), map.top() + f * map.height())}) {
            if (const auto ll = m_frame->lonLatOfTwips(toTwips(mm))) {
                lonMin = std::min(lonMin, ll->x());
                lonMax = std::max(lonMax, ll->x());
                latMin = std::min(latMin, ll->y());
                latMax = std::max(latMax, ll->y());
            }
        }
    }
    // True when no point could be converted, as the starting values are then untouched.
    if (lonMin > lonMax || latMin > latMax)
        return;
    // One step for both directions, from the larger span, so that the lines are evenly spaced in
    // degrees.
    const double step = gridStep(std::max(lonMax - lonMin, latMax - latMin));
    const QRectF clip((map.topLeft() - origin) * dpm, map.size() * dpm);
    painter->save();
    // Lines are drawn for the whole extent in degrees, which on a turned map reaches beyond the
    // picture; the clip cuts them at its edge.
    painter->setClipRect(clip);
    painter->setPen(QPen(QColor(255, 255, 255, 230), 0.35 * dpm));
    const QFont font = pageFont(7);
    painter->setFont(font);
    // Draws one line of constant longitude (meridian) or latitude, and its label.
    const auto line = [&](bool meridian, double value) {
        QPolygonF path;
        const double from = meridian ? latMin : lonMin, to = meridian ? latMax : lonMax;
        // Followed through 41 points, since the line may be curved on the map. A point without a
        // position is left out, and its neighbours are joined directly.
        for (int i = 0; i <= 40; ++i) {
            const double t = from + (to - from) * i / 40.0;
            if (const auto twips = m_frame->twipsOfLonLat(meridian ? QPointF(value, t) : QPointF(t, value)))
                path << toDevice(*twips);
        }
        if (path.size() < 2)
            return;
        painter->drawPolyline(path);
        // The label where the line meets the bottom or the left edge.
        QPointF best = path.first();
        for (const QPointF &p : path) {
            if (!clip.contains(p))
                continue;
            // The first point may lie outside the map, so any point inside replaces it; after that
            // the lowest wins for a meridian and the leftmost for a parallel.
            if (meridian ? p.y() > best.y() || !clip.contains(best) : p.x() < best.x() || !clip.contains(best))
                best = p;
        }
        // No traced point lies inside the map: the line goes without a label.
        if (!clip.contains(best))
            return;
        const QString text = degreesText(value, meridian, step);
        // Pinned to the map's edge rather than to the point found, which can be a little short of
        // it; only the position along the edge comes from that point.
        const QRectF box = meridian ? QRectF(best.x() + 0.5 * dpm, clip.bottom() - 4 * dpm, 30 * dpm, 4 * dpm)
                                    : QRectF(clip.left() + 0.5 * dpm, best.y() - 4 * dpm, 30 * dpm, 4 * dpm);
        painter->setPen(Qt::white);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        // Back to the line's pen, which the next call draws with.
        painter->setPen(QPen(QColor(255, 255, 255, 230), 0.35 * dpm));
    };
    // Starts at the first multiple of the step inside the extent: from 102.71° with 2′ steps,
    // 102.71 × 30 = 3081.3 goes up to 3082, which is 102°44′. The tiny error of repeated adding
    // disappears in the label's rounding to seconds.
    for (double lon = std::ceil(lonMin / step) * step; lon <= lonMax; lon += step)
        line(true, lon);
    for (double lat = std::ceil(latMin / step) * step; lat <= latMax; lat += step)
        line(false, lat);
    painter->restore();
}

// Uses the same heading and row heights as layout(), which sized the box; changing them in one
// place only would make the rows miss the frame.
void MapPrint::paintLegend(QPainter *painter, const QRectF &at, double dpm) const
{
    painter->setPen(QPen(Qt::black, 0.25 * dpm));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(at);
    const double inset = 2 * dpm;
    drawText(painter, QRectF(at.left() + inset, at.top(), at.width() - 2 * inset, kLegendHeading * dpm),
             pageFont(12, true), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("图例"));
    const QFont font = pageFont(10);
    double y = at.top() + kLegendHeading * dpm;
    if (m_legend.isEmpty()) {
        drawText(painter, QRectF(at.left() + inset, y, at.width() - 2 * inset, kLegendRow * dpm), font,
                 Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("图上没有建筑物"));
        return;
    }
    const double row = kLegendRow * dpm;
    const double icon = 6 * dpm;
    for (const LegendEntry &e : m_legend) {
        // The 6 mm icon is centred in its 8 mm row, 1 mm free above and below.
        painter->drawPixmap(QRectF(at.left() + inset, y + (row - icon) / 2, icon, icon), e.icon, e.icon.rect());
        // The text starts 2 + 6 + 2 = 10 mm in and ends 2 mm before the right edge, 38 mm in a 50
        // mm legend. Caption and count share this rectangle, one at each end.
        const QRectF text(at.left() + inset + icon + inset, y, at.right() - inset - (at.left() + 2 * inset + icon), row);
        drawText(painter, text, font, Qt::AlignLeft | Qt::AlignVCenter, e.caption);
        drawText(painter, text, font, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 处").arg(e.count));
        y += row;
    }
}

void MapPrint::paintScale(QPainter *painter, const QRectF &at, const Layout &layout, double dpm) const
{
    const QFont font = pageFont(9);
    const double line = 5 * dpm;
    const auto perMm = metresPerMillimetre(layout);
    // A map 150 mm wide allows 60 mm; from 200 mm on, the 80 mm limit holds.
    const auto bar = perMm ? scaleBarFor(*perMm, std::min(layout.map.width() * kBarShare, kBarMax)) : std::nullopt;
    painter->setPen(Qt::black);
    // Neither a usable factor nor a bar: the page says so, quoting the scale setting, and the rest
    // of it still prints.
    if (!bar) {
        drawText(painter, QRectF(at.left(), at.top(), at.width(), line), font, Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("比例尺“%1”格式错误, 没有画比例尺").arg(m_scale));
        return;
    }
    // The page's true ratio, paper to ground.
    drawText(painter, QRectF(at.left(), at.top(), at.width(), line), font, Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("比例尺 %1").arg(ratioText(layout).value_or(m_scale)));
    // Two halves, black and white, as printed maps draw it.
    const double length = bar->length * dpm;
    // Text, bar and labels take 5 + 0.5 + 2 + 0.5 + 5 = 13 mm of the 14 mm that layout() reserves.
    const QRectF whole(at.left(), at.top() + line + 0.5 * dpm, length, 2 * dpm);
    painter->setPen(QPen(Qt::black, 0.25 * dpm));
    painter->setBrush(Qt::black);
    painter->drawRect(QRectF(whole.topLeft(), QSizeF(length / 2, whole.height())));
    painter->setBrush(Qt::white);
    painter->drawRect(QRectF(whole.left() + length / 2, whole.top(), length / 2, whole.height()));
    painter->setPen(Qt::black);
    const double labelTop = whole.bottom() + 0.5 * dpm;
    const double labelWidth = 30 * dpm;
    // Each label is centred on its end of the bar, so half of its box reaches past that end.
    drawText(painter, QRectF(whole.left() - labelWidth / 2, labelTop, labelWidth, line), font,
             Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("0"));
    drawText(painter, QRectF(whole.right() - labelWidth / 2, labelTop, labelWidth, line), font,
             Qt::AlignHCenter | Qt::AlignTop, metresText(bar->metres));
}

// `error` must not be null; it is written on failure only.
bool MapPrint::writePdf(const QString &path, const PrintOptions &options, QString *error) const
{
    // Written aside and put in place only when whole: a disk that fills up
    // leaves the previous file, and nothing beside it.
    platform::AtomicFile file(path);
    if (!file.open()) {
        *error = file.fileError().reason();
        return false;
    }
    {
        // The block ends the painter and the writer before the commit, so that the PDF's closing
        // part is in the file by then. The painter is declared after the writer and so goes first.
        QPdfWriter pdf(&file);
        // Set before painting begins, so that the first page already has this size and these
        // margins.
        pdf.setPageLayout(pageLayout(options));
        pdf.setTitle(m_title + QLatin1Char(' ') + dateText());
        pdf.setCreator(platform::appTitle());
        QPainter painter;
        // The file's own error is preferred, as it tells more than the general message.
        if (!painter.begin(&pdf)) {
            *error = file.fileError().isSet() ? file.fileError().reason() : QStringLiteral("不能在文件中绘制页面");
            return false;
        }
        paint(&painter, pdf.pageLayout(), pdf.resolution(), options.northArrow, options.grid);
        painter.end();
    }
    // Write errors during painting aren't looked at there; a failed commit is what reports them.
    if (!file.commit()) {
        *error = file.fileError().reason();
        return false;
    }
    return true;
}

void MapPrint::preview(frmMain *window)
{
    // Taken once, before the dialog opens: the title, the legend and the part shown stay the same
    // however often the preview repaints.
    const MapPrint page(*window);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(pageLayout(PrintOptions{}));
    printer.setDocName(page.title());
    QPrintPreviewDialog dialog(&printer, window);
    dialog.setObjectName(QStringLiteral("MapPrintPreview"));
    // The north arrow's check box joins the preview's own tool bar.
    QCheckBox *north = nullptr;
    QCheckBox *grid = nullptr;
    // The bar and the preview are parts of Qt's own dialog, found by type. If either is absent the
    // dialog still works, only without the check boxes.
    auto *bar = dialog.findChild<QToolBar *>();
    auto *shown = dialog.findChild<QPrintPreviewWidget *>();
    if (bar && shown) {
        north = new QCheckBox(QStringLiteral("画指北针"), bar);
        north->setObjectName(QStringLiteral("chkNorthArrow"));
        bar->addSeparator();
        bar->addWidget(north);
        // A toggle makes the preview ask for the page again, and the painting below reads the new
        // state.
        QObject::connect(north, &QCheckBox::toggled, shown, &QPrintPreviewWidget::updatePreview);
        if (page.georeferenced()) {
            grid = new QCheckBox(QStringLiteral("画经纬网"), bar);
            grid->setObjectName(QStringLiteral("chkGrid"));
            bar->addWidget(grid);
            QObject::connect(grid, &QCheckBox::toggled, shown, &QPrintPreviewWidget::updatePreview);
        }
    }
    // Called for the preview and for the real print alike. It uses the given printer's layout and
    // resolution, since the user can change paper and orientation in the dialog. `page` is held by
    // reference, which is valid because runDialog() returns before it goes out of scope.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&page, north, grid](QPrinter *p) {
        QPainter painter(p);
        page.paint(&painter, p->pageLayout(), p->resolution(), north && north->isChecked(), grid && grid->isChecked());
    });
    platform::prompter().runDialog(&dialog, window);
}

void MapPrint::exportPdf(frmMain *window)
{
    PrintPageDialog choice(window);
    // The grid can be chosen only on a georeferenced map; paint() would skip it otherwise.
    choice.grid()->setEnabled(window->geoStatus() && window->geoStatus()->frame());
    if (platform::prompter().runDialog(&choice, window) != QDialog::Accepted)
        return;
    const PrintOptions options = choice.options();
    // Taken after the page has been chosen, so it records the view as it is then, and before the
    // file name is asked, because its title is the suggested name.
    const MapPrint page(*window);
    const QString path = platform::prompter().saveFileName(
        QDir(documentsFolder()).filePath(page.title() + QStringLiteral(".pdf")), QStringLiteral("PDF 文件 (*.pdf)"),
        QStringLiteral("导出PDF"), window);
    // No name was chosen: nothing is written and no message is shown.
    if (path.isEmpty())
        return;
    QString why;
    if (!page.writePdf(path, options, &why)) {
        platform::reportFailure(QStringLiteral("没有导出PDF, 文件“%1”写不成: ").arg(QDir::toNativeSeparators(path)), why,
                                window);
        return;
    }
    platform::MsgBox(QStringLiteral("地图已导出为PDF:\n%1").arg(QDir::toNativeSeparators(path)), platform::vbInformation,
                     window);
}
