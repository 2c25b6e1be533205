/*
 * Builds an aerial picture of a city, its farmland and its waters in layers, from a seed. Geometry
 * is laid out first as polylines, then each step paints onto the shared picture or into two
 * black-and-white masks, one for tree crowns and one for water. Villages, city and parks collect
 * crowns in the tree mask, which is coloured in afterwards; the water mask is drawn early, because
 * placement asks it where building is possible, but is coloured after the trees. Roads and the
 * final camera effects come last. The steps draw from one random generator, so adding, removing or
 * moving a draw changes what is drawn later.
 */
#include "SatelliteMap.h"

#include "CityBuilder.h"

#include <QLineF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Catmull-Rom through the given points: the hand-placed outlines become
// smooth curves.
QPolygonF smooth(const QPolygonF &in, int steps, bool closed)
{
    // A closed outline of n points yields n * steps points, and an open one (n - 1) * steps + 1:
    // the 12 river points at 10 steps become 111. An open line needs at least one point, since its
    // last point is read at the end.
    QPolygonF out;
    const int n = int(in.size());
    // Closed outlines wrap round, so with 16 points index -1 reads point 15. Open lines repeat
    // their end points, which makes the curve start and end exactly there.
    auto at = [&](int i) {
        if (closed)
            return in[(i % n + n) % n];
        return in[std::clamp(i, 0, n - 1)];
    };
    const int segments = closed ? n : n - 1;
    for (int i = 0; i < segments; ++i) {
        const QPointF p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        for (int s = 0; s < steps; ++s) {
            const double t = double(s) / steps, t2 = t * t, t3 = t2 * t;
            // At t = 0 this reduces to p1, so the curve passes through the given points. The loop
            // stops before t = 1, because that point is the start of the next segment.
            out << 0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (-p0 + 3 * p1 - 3 * p2 + p3) * t3);
        }
    }
    // No further segment follows to contribute the end of an open line, so it is added by hand.
    if (!closed)
        out << in.last();
    return out;
}

// Midpoint displacement: a coastline-like ragged outline.
QPolygonF roughen(QPolygonF poly, Rng &rng, int iterations, double factor, bool closed)
{
    // Each round halves the edges by inserting a shifted midpoint: the lake shore goes from 28
    // points to 433 in four rounds (27 * 16 + 1).
    for (int it = 0; it < iterations; ++it) {
        QPolygonF next;
        const int n = int(poly.size());
        const int segments = closed ? n : n - 1;
        for (int i = 0; i < segments; ++i) {
            const QPointF a = poly[i], b = poly[(i + 1) % n];
            const QPointF d = b - a;
            // The normal is as long as the edge, so the shift is a share of the edge length and
            // shrinks by itself as the edges get shorter. With factor 0.22, a 10-pixel edge moves
            // its midpoint by at most 2.2 pixels.
            const QPointF normal(-d.y(), d.x());
            next << a << (a + b) / 2 + normal * rng.uniform(-factor, factor);
        }
        if (!closed)
            next << poly.last();
        poly = next;
    }
    return poly;
}

// A wobbly ellipse. The first point is not repeated at the end, so whoever uses the result has to
// close it, as drawPolygon and pathOf do.
QPolygonF loop(const Noise &noise, QPointF centre, double rx, double ry, double wobble, double seed, int points = 96)
{
    QPolygonF out;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * kPi * i / points;
        // The noise is sampled along a circle, so the radius comes back to its starting value
        // after a full turn and leaves no jump at the seam. The seed moves that circle elsewhere
        // in the noise, giving each outline its own shape.
        const double r = 1.0 + wobble * 2.0 * (noise.fbm(std::cos(a) * 1.3 + seed, std::sin(a) * 1.3 + seed, 4) - 0.5);
        out << centre + QPointF(rx * r * std::cos(a), ry * r * std::sin(a));
    }
    return out;
}

// Shift a polyline sideways by smooth noise, as a river meanders.
QPolygonF meander(const QPolygonF &in, const Noise &noise, double amplitude, double wavelength)
{
    QPolygonF out;
    double run = 0;
    for (int i = 0; i < in.size(); ++i) {
        // The direction comes from the neighbours in the input, not from points already shifted,
        // so the offsets do not build up along the line. The end points use their single
        // neighbour.
        const QPointF d = in[std::min(i + 1, int(in.size()) - 1)] - in[std::max(i - 1, 0)];
        const double len = std::hypot(d.x(), d.y());
        if (i > 0)
            run += QLineF(in[i - 1], in[i]).length();
        // Coinciding neighbours have no direction; a zero normal leaves such a point in place and
        // avoids dividing by zero.
        const QPointF normal = len > 0 ? QPointF(-d.y() / len, d.x() / len) : QPointF();
        // The shift fades in over the first 40 pixels: none at the start, a quarter after 10. The
        // river's first point therefore stays where it was placed, at the upper border.
        const double fade = std::min({1.0, run / 40.0});
        out << in[i] + normal * amplitude * fade * 2.0 * (noise.fbm(run / wavelength, 3.7, 3) - 0.5);
    }
    return out;
}

// Closed explicitly, so the result can serve as an area for filling, clipping and set operations.
QPainterPath pathOf(const QPolygonF &poly)
{
    QPainterPath p;
    p.addPolygon(poly);
    p.closeSubpath();
    return p;
}

// Left open on purpose of its users: a stroker run over a closed path would also lay a band along
// the straight line from the last point back to the first.
QPainterPath strokeOf(const QPolygonF &line)
{
    QPainterPath p;
    p.addPolygon(line);
    return p;
}

// The part of the picture on one side of a road: the road's polyline closed
// round by two far-away corners.
QPainterPath sideOf(QPolygonF line, QPointF farA, QPointF farB)
{
    // The line is a copy, so the avenue itself keeps its points. farA must belong to the line's
    // first end and farB to its last, or the outline crosses itself.
    line.prepend(farA);
    line.append(farB);
    return pathOf(line);
}

} // namespace

// The noise seed keeps the low 32 bits of the product, which depend on the low 32 bits of the seed
// alone. Seeds that differ only above those bits share the noise but not the random sequence.
SatelliteMap::SatelliteMap(quint64 seed) : m_rng(seed), m_noise(quint32(seed * 2654435761u)) {}

QImage SatelliteMap::render()
{
    // The picture needs no fill, as paintGround writes each pixel. The masks do, because they are
    // drawn into piece by piece and black means nothing there. RGB32 is required by the casts of
    // scan lines to QRgb.
    m_image = QImage(kWidth, kHeight, QImage::Format_RGB32);
    m_trees = QImage(kWidth, kHeight, QImage::Format_RGB32);
    m_trees.fill(Qt::black);
    m_water = QImage(kWidth, kHeight, QImage::Format_RGB32);
    m_water.fill(Qt::black);

    // The order matters. The water mask must exist before villages and city test it, and the tree
    // mask must be complete before paintTrees reads it. Water then hides lawn and crowns that
    // reach into it, and roads drawn after the water cross it as bridges.
    layOut();
    paintWaterMask();
    paintGround();
    paintVillages();
    paintCity();
    paintParks();
    paintTrees();
    paintWater();
    paintRoads();
    finish();
    return m_image;
}

void SatelliteMap::layOut()
{
    m_centre = QPointF(600, 395);
    // The ring follows the old city wall and the ground, not a circle.
    m_ring = smooth(roughen(QPolygonF{{600, 168}, {700, 172}, {790, 196}, {872, 262}, {905, 350}, {898, 452}, {850, 548},
                                      {760, 606}, {650, 626}, {540, 614}, {420, 596}, {330, 538}, {298, 440}, {310, 332},
                                      {360, 246}, {460, 186}},
                            m_rng, 1, 0.04, true),
                    6, true);

    // The great lake fills the south-west corner below the western hills.
    QPolygonF shore = {{-30, 452}, {40, 468}, {96, 500}, {138, 546}, {178, 588}, {226, 612},
                       {262, 648}, {292, 700}, {318, 742}, {336, 800}};
    shore = roughen(smooth(shore, 3, false), m_rng, 4, 0.22, false);
    // The corner goes in last, after the shore points, and paintParks relies on that when it cuts
    // off the last point to get the shore alone.
    m_lake = shore;
    m_lake << QPointF(-40, 810);

    m_pond = roughen(loop(m_noise, {468, 292}, 31, 21, 0.22, 3.0, 24), m_rng, 2, 0.12, true);
    // Larger radii than the pond's, around nearly the same centre, so that a strip of lawn remains
    // between the water and the park's edge.
    m_pondPark = loop(m_noise, {470, 292}, 56, 42, 0.12, 5.0, 48);
    m_hillPark = loop(m_noise, {742, 250}, 30, 24, 0.18, 7.0, 48);
    m_eastPark = loop(m_noise, {835, 235}, 44, 30, 0.2, 9.0, 48);

    const QPolygonF river = {{618, -20}, {600, 60}, {608, 140}, {586, 215}, {550, 298}, {532, 362},
                             {522, 432}, {482, 505}, {424, 560}, {362, 608}, {300, 646}, {246, 642}};
    m_river = meander(smooth(river, 10, false), m_noise, 9.0, 70.0);

    // The lines start or end beyond the picture's border so that no road stops short of it. The
    // south-east avenue begins at (672, 401), which is also a point of the north-south one; as
    // smooth() keeps the given points, the two join without a gap.
    m_avenueEW = smooth(QPolygonF{{-20, 440}, {150, 428}, {300, 416}, {450, 406}, {600, 401}, {760, 393}, {900, 401}, {1044, 410}}, 10, false);
    m_avenueNS = smooth(QPolygonF{{690, -20}, {684, 130}, {677, 262}, {672, 401}, {665, 540}, {660, 660}, {655, 790}}, 10, false);
    m_avenueSE = smooth(QPolygonF{{672, 401}, {780, 468}, {880, 540}, {960, 600}, {1044, 650}}, 10, false);
    m_expressway = smooth(QPolygonF{{930, -20}, {972, 150}, {985, 330}, {960, 520}, {900, 660}, {850, 790}}, 10, false);

    // Field zones: each a patch of plots sharing one direction.
    for (int i = 0; i < 70; ++i) {
        // Angles here are in radians. About half of the zones stay within 0.25, roughly 14
        // degrees, and the others may turn by up to 0.8, roughly 46 degrees.
        const double angle = m_rng.chance(0.5) ? m_rng.uniform(-0.25, 0.25) : m_rng.uniform(-0.8, 0.8);
        m_fieldZones.push_back({{m_rng.uniform(-50, kWidth + 50), m_rng.uniform(-50, kHeight + 50)},
                                angle, m_rng.uniform(7.0, 14.0), m_rng.uniform(16.0, 40.0), i});
    }

    // The height field of the hills, for shading.
    m_height.resize(size_t(kWidth) * kHeight);
    // The whole field is computed before any shading because paintGround takes slopes from
    // neighbouring pixels, including the row below. It is stored row by row, at y * kWidth + x.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double h = hillness(x, y);
            m_height[size_t(y) * kWidth + x] =
                // A gentle rise towards the hills carries sharp ridges; a steep
            // overall ramp would throw one long shadow along the foot.
            float(h * (18.0 + 40.0 * m_noise.ridged(x / 160.0 + 40, y / 160.0, 6) + 28.0 * m_noise.fbm(x / 55.0, y / 55.0, 5)) +
                      3.0 * m_noise.fbm(x / 40.0, y / 40.0, 3));
        }
}

double SatelliteMap::hillness(double x, double y) const
{
    // The western hills end along a noisy line that moves right further down the picture. With the
    // noise at 0.5, row 0 is full hill up to x = 100 and flat from 235; at y = 500 the term 0.08 *
    // y shifts this to 140 and 275.
    const double west = 1.0 - smoothstep(100, 235, x + 90.0 * (m_noise.fbm(y / 170.0, 3.1, 4) - 0.5) - 0.08 * y);
    // The second range surrounds a point beyond the upper right, at (1070, -50): full within a
    // distance of 210 and gone at 330, before the noise bends the edge.
    const double d = std::hypot(x - 1070, y + 50) + 120.0 * (m_noise.fbm(x / 150.0 + 8, y / 150.0, 4) - 0.5);
    const double northEast = 1.0 - smoothstep(210, 330, d);
    // Taking the larger value keeps the result between 0 and 1 even where both ranges overlap.
    return std::max(west, northEast);
}

double SatelliteMap::urbanness(double x, double y) const
{
    // Distance from the centre, measured in ellipse radii. With the noise at 0.5, going right from
    // x = 600, the city is full up to 896 (0.8 * 370) and ends near 1029 (1.16 * 370).
    const double e = std::hypot((x - m_centre.x()) / 370.0, (y - m_centre.y()) / 300.0) + 0.4 * (m_noise.fbm(x / 130.0, y / 130.0 + 20, 4) - 0.5);
    // The second factor drives the city off the slopes: from a hillness of 0.35 upwards the result
    // is zero, however close the centre is.
    return (1.0 - smoothstep(0.8, 1.16, e)) * (1.0 - smoothstep(0.12, 0.35, hillness(x, y)));
}

double SatelliteMap::waterAt(int x, int y) const
{
    // Clamping lets callers probe beyond the border, as paintVillages may with its second test
    // point; they get the nearest border pixel.
    x = std::clamp(x, 0, kWidth - 1);
    y = std::clamp(y, 0, kHeight - 1);
    // The mask holds white on black, so any one channel gives the coverage, with values between 0
    // and 1 along antialiased banks.
    return qRed(m_water.pixel(x, y)) / 255.0;
}

bool SatelliteMap::isWater(const QPointF &p) const { return waterAt(int(p.x()), int(p.y())) > 0.5; }

void SatelliteMap::paintWaterMask()
{
    QPainter p(&m_water);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(m_lake);
    p.drawPolygon(m_pond);
    // The river widens as it nears the lake.
    for (int i = 1; i < m_river.size(); ++i) {
        const double t = double(i) / m_river.size();
        // Each segment has its own pen, from about 8 pixels at the source to about 13 at the
        // mouth, plus the noise. Round caps fill the notches between segments of different width
        // and direction.
        p.setPen(QPen(Qt::white, 8.0 + 5.0 * t + 2.0 * m_noise.fbm(i / 15.0, 1.0, 2), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(m_river[i - 1], m_river[i]);
    }
    // Fish ponds on the flat shore south of the river mouth.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The clip is set while the painter still uses picture coordinates; the rotation that follows
    // turns the grid of ponds but leaves the clip in place.
    p.setClipPath(pathOf(loop(m_noise, {392, 722}, 46, 30, 0.25, 13.0)));
    p.setTransform(QTransform().translate(392, 722).rotate(-18));
    // Ponds of 7.4 by 5 on a grid of 9 by 6.5 leave dykes of 1.6 and 1.5 pixels. Each of the 320
    // cells draws a random number, even if the clip hides it, so the clip's shape does not affect
    // later draws.
    for (int j = -8; j < 8; ++j)
        for (int i = -10; i < 10; ++i)
            if (m_rng.chance(0.85))
                p.drawRect(QRectF(i * 9.0, j * 6.5, 7.4, 5.0));
    p.end();
}

Rgb SatelliteMap::fieldColour(double x, double y) const
{
    // Needs at least one zone, so layOut must have run. The nearest origin wins, which divides the
    // land into cells with straight borders; squared distances are enough for comparing.
    const FieldZone *zone = &m_fieldZones.front();
    double best = 1e18;
    for (const FieldZone &z : m_fieldZones) {
        const double d = (x - z.origin.x()) * (x - z.origin.x()) + (y - z.origin.y()) * (y - z.origin.y());
        if (d < best) {
            best = d;
            zone = &z;
        }
    }
    // Turns the point into the zone's own axes: u counts across the plots and v along them.
    const double c = std::cos(zone->angle), s = std::sin(zone->angle);
    const double u = (x - zone->origin.x()) * c + (y - zone->origin.y()) * s;
    const double v = -(x - zone->origin.x()) * s + (y - zone->origin.y()) * c;
    const double cu = u / zone->width;
    // Floor rather than a plain cast, which would merge the columns on both sides of zero. For u =
    // -3 and a width of 10, cu is -0.3, the column is -1 and fu is 0.7.
    const int col = int(std::floor(cu));
    const double fu = cu - col;
    // Each column is shifted lengthwise by its own hash, so the cross boundaries of neighbouring
    // columns do not line up.
    const double cv = (v + m_noise.hash(col, zone->id) * zone->length) / zone->length;
    const int row = int(std::floor(cv));
    const double fv = cv - row;
    // Neighbouring plots often carry the same crop.
    const double kind = m_noise.hash(int(std::floor(cu / 3.0)) * 7 + int(std::floor(cv / 2.0)) * 131, zone->id + 77);
    // Tone is chosen per plot, whereas kind is shared by blocks of three columns and two rows.
    // Column 4, row 3 falls in block (1, 1) with key 138 for its kind, but has its own key 103 for
    // its tone.
    const double tone = 0.93 + 0.14 * m_noise.hash(col * 13 + row * 17, zone->id + 5);

    Rgb base;
    double stripes = 0.05;
    // The limits are cumulative, so the tests must stay in rising order. For an evenly spread hash
    // from 0 to 1, the step from 0.26 to 0.4 gives the second crop 14 percent.
    if (kind < 0.26)
        base = {104, 122, 72}; // young crops
    else if (kind < 0.4)
        base = {80, 98, 58}; // full-grown crops
    else if (kind < 0.58)
        base = {156, 146, 110}; // stubble
    else if (kind < 0.74)
        base = {128, 112, 90}; // ploughed soil
    else if (kind < 0.86)
        base = {164, 154, 130}; // dry soil
    else if (kind < 0.91) {
        base = {186, 190, 192}; // plastic greenhouses of the flower farms
        stripes = 0.1;
    } else
        base = {112, 122, 82}; // vegetables
    // The furrows repeat every 2.3 pixels across the plot and so run along its length.
    Rgb colour = base * tone * (1.0 + stripes * std::sin(u * 2 * kPi / 2.3));
    colour = colour * (0.94 + 0.12 * m_noise.fbm(x / 6.0, y / 6.0, 2));
    // Scales the fractions back to pixels, giving the distance to the nearest plot boundary. With
    // fu = 0.95 and a width of 10 that is 0.5 pixels, and the boundary colour gets a share of
    // about 0.17.
    const double edge = std::min(std::min(fu, 1 - fu) * zone->width, std::min(fv, 1 - fv) * zone->length);
    if (edge < 0.7)
        colour = mix(colour, Rgb{118, 114, 88}, 0.6 * (1.0 - edge / 0.7));
    return colour;
}

Rgb SatelliteMap::forestColour(double x, double y) const
{
    const double canopy = m_noise.fbm(x / 2.6, y / 2.6, 3);
    const double crowns = m_noise.value(x / 1.4, y / 1.4);
    // Stretches the middle range of the noise: 0.5 stays 0.5, while values below about 0.12 or
    // above about 0.88 already give the darkest or lightest green.
    Rgb colour = mix(Rgb{34, 50, 32}, Rgb{82, 96, 60}, std::clamp(canopy * 1.3 - 0.15, 0.0, 1.0));
    colour = colour * (0.88 + 0.24 * crowns);
    // Clearings, terraces and bare rock on the slopes.
    const double bare = smoothstep(0.6, 0.72, m_noise.fbm(x / 45.0 + 5, y / 45.0, 5));
    const Rgb soil = mix(Rgb{150, 134, 104}, Rgb{118, 120, 82}, m_noise.fbm(x / 8.0, y / 8.0, 2));
    // At least 15 percent of the forest colour remains, so even fully bare ground keeps some of
    // the canopy's texture.
    return mix(colour, soil, bare * 0.85);
}

void SatelliteMap::paintGround()
{
    // The vector towards the light: from the upper left, as y grows downwards, and from above. The
    // tree shading and the ring's shadow assume the same direction, so they must change together.
    const double lx = -0.55, ly = -0.6, lz = 0.58;
    const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
    for (int y = 0; y < kHeight; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const double hill = hillness(x, y);
            const double urb = urbanness(x, y);
            const Rgb scrub = mix(Rgb{112, 120, 74}, Rgb{152, 140, 106}, m_noise.fbm(x / 25.0, y / 25.0, 4));
            const double fieldShare = 1.0 - smoothstep(0.6, 0.68, m_noise.fbm(x / 90.0 + 3, y / 90.0, 3));
            // Looking up a field walks through the list of zones for this pixel, so it is skipped
            // where its share would not be visible.
            Rgb ground = fieldShare > 0.01 ? mix(scrub, fieldColour(x, y), fieldShare) : scrub;
            const Rgb town = Rgb{150, 145, 134} * (0.94 + 0.12 * m_noise.fbm(x / 15.0, y / 15.0, 3));
            // The layers cover one another in this order: scrub and fields, then town, then
            // forest. Forest therefore wins where a hill reaches into the town.
            ground = mix(ground, town, smoothstep(0.45, 0.8, urb));
            const double cover = smoothstep(0.14, 0.38, hill + 0.3 * (m_noise.fbm(x / 50.0, y / 50.0, 3) - 0.5));
            if (cover > 0)
                ground = mix(ground, forestColour(x, y), cover);

            // At the border the pixel itself stands in for the neighbour that does not exist,
            // which keeps the index inside the height field.
            const int xa = std::max(x - 1, 0), xb = std::min(x + 1, kWidth - 1);
            const int ya = std::max(y - 1, 0), yb = std::min(y + 1, kHeight - 1);
            const double dx = (m_height[size_t(y) * kWidth + xb] - m_height[size_t(y) * kWidth + xa]) / 2.0;
            const double dy = (m_height[size_t(yb) * kWidth + x] - m_height[size_t(ya) * kWidth + x]) / 2.0;
            const double nl = std::sqrt(dx * dx + dy * dy + 1.0);
            // Light on the slope relative to light on level ground, so flat land keeps its colour
            // exactly. A rise of 1 per pixel to the right faces the light and gives about 1.38;
            // the same fall gives about 0.04, which is raised to 0.45 to keep detail in the shade.
            const double shade = std::clamp(((-dx * lx - dy * ly + lz) / (nl * ll)) / (lz / ll), 0.45, 1.45);
            line[x] = (ground * shade).toRgb();
        }
    }
}

void SatelliteMap::paintVillages()
{
    QPainter ground(&m_image), trees(&m_trees);
    ground.setRenderHint(QPainter::Antialiasing);
    trees.setRenderHint(QPainter::Antialiasing);
    CityBuilder builder(m_rng, ground, trees);
    std::vector<QPointF> placed;
    // The limit on attempts ends the search when the free land runs out, so there may be fewer
    // than 34 villages.
    for (int attempt = 0; attempt < 400 && placed.size() < 34; ++attempt) {
        const QPointF p(m_rng.uniform(10, kWidth - 10), m_rng.uniform(10, kHeight - 10));
        // The cheap rejections come before any village is drawn. The second water test, 15 pixels
        // to the right, keeps centres away from a bank on that side.
        if (urbanness(p.x(), p.y()) > 0.1 || hillness(p.x(), p.y()) > 0.12 || isWater(p) || waterAt(int(p.x()) + 15, int(p.y())) > 0.5)
            continue;
        if (std::any_of(placed.begin(), placed.end(), [&](const QPointF &q) { return QLineF(p, q).length() < 55; }))
            continue;
        placed.push_back(p);
        builder.village(p, m_rng.uniform(-30, 30), m_rng.range(10, 34));
    }
    // Dirt lanes from each village to its nearest neighbour.
    ground.setTransform(QTransform());
    ground.setBrush(Qt::NoBrush);
    ground.setPen(QPen(QColor(168, 158, 132), 1.2));
    for (size_t i = 0; i < placed.size(); ++i) {
        size_t nearest = i;
        double best = 1e9;
        for (size_t j = 0; j < placed.size(); ++j)
            if (j != i && QLineF(placed[i], placed[j]).length() < best) {
                best = QLineF(placed[i], placed[j]).length();
                nearest = j;
            }
        // A lone village finds no neighbour and keeps its own index; it gets no lane, and neither
        // does one whose nearest neighbour is more than 160 pixels away.
        if (nearest == i || best > 160)
            continue;
        const QPointF mid = (placed[i] + placed[nearest]) / 2 + QPointF(m_rng.uniform(-12, 12), m_rng.uniform(-12, 12));
        // Two villages that are each other's nearest both add a lane, each with its own bend.
        m_lanes.push_back(smooth(QPolygonF{placed[i], mid, placed[nearest]}, 8, false));
        ground.drawPolyline(m_lanes.back());
    }
    // Comes after the lanes, so that what this pass paints lies above them.
    builder.paintBuildings(ground);
}

void SatelliteMap::paintCity()
{
    const QPainterPath everything = pathOf(QPolygonF(QRectF(-300, -300, kWidth + 600, kHeight + 600)));
    const QPainterPath north = sideOf(m_avenueEW, {-300, 440}, {1324, 410}).united(pathOf(QPolygonF{{-300, 440}, {-300, -300}, {1324, -300}, {1324, 410}}));
    const QPainterPath west = sideOf(m_avenueNS, {690, -300}, {655, 1068}).united(pathOf(QPolygonF{{655, 1068}, {-300, 1068}, {-300, -300}, {690, -300}}));
    const QPainterPath inside = pathOf(m_ring);
    // Four areas that do not overlap: north-west, north-east, south-west and the rest. The
    // position in this array also selects the angles below, so the three lists must keep the same
    // order.
    const QPainterPath quadrants[4] = {north.intersected(west), north.subtracted(west), west.subtracted(north),
                                       everything.subtracted(north).subtracted(west)};

    struct Zone
    {
        QPainterPath area;
        // The angle is in degrees, for QTransform; the block limits are the smallest and largest
        // spacing of the street grid in pixels.
        double angle, minBlock, maxBlock;
        bool inner;
    };
    const double innerAngles[4] = {-3, 4, 9, -5};
    const double outerAngles[4] = {14, -8, 22, 32};
    std::vector<Zone> zones;
    for (int q = 0; q < 4; ++q) {
        // The ring splits each quadrant in two: tighter blocks inside, wider ones outside, each
        // part with its own street direction.
        zones.push_back({quadrants[q].intersected(inside), innerAngles[q], 26, 46, true});
        zones.push_back({quadrants[q].subtracted(inside), outerAngles[q], 38, 68, false});
    }

    QPainter ground(&m_image), trees(&m_trees);
    ground.setRenderHint(QPainter::Antialiasing);
    trees.setRenderHint(QPainter::Antialiasing);
    CityBuilder builder(m_rng, ground, trees);
    const double road = 3.2;

    for (const Zone &zone : zones) {
        struct Block
        {
            QTransform place;
            QRectF cell;
            CityBuilder::Character character;
        };
        std::vector<Block> blocks;
        std::vector<double> us, vs;
        // Grid lines with random spacing, in the zone's rotated coordinates around the city
        // centre. The range reaches far beyond the city, and cells that do not belong are dropped
        // below.
        for (double u = -900 + m_rng.uniform(0, 40); u < 900; u += m_rng.uniform(zone.minBlock, zone.maxBlock))
            us.push_back(u);
        for (double v = -900 + m_rng.uniform(0, 40); v < 900; v += m_rng.uniform(zone.minBlock * 0.8, zone.maxBlock * 0.8))
            vs.push_back(v);
        const QTransform place = QTransform().translate(m_centre.x(), m_centre.y()).rotate(zone.angle);
        const QRectF bounds = zone.area.boundingRect();
        for (size_t i = 0; i + 1 < us.size(); ++i)
            for (size_t j = 0; j + 1 < vs.size(); ++j) {
                const QRectF cell(QPointF(us[i], vs[j]), QPointF(us[i + 1], vs[j + 1]));
                const QPointF c = place.map(cell.center());
                // The centre alone decides whether a cell belongs; the part of a kept cell that
                // crosses the zone's border is cut off by the clip. The rectangle test comes first
                // as it is much cheaper than the path test.
                if (!bounds.contains(c) || !zone.area.contains(c) || isWater(c))
                    continue;
                const double u = urbanness(c.x(), c.y());
                // Thins out the blocks towards the outskirts. At an urbanness of 0.5 or more each
                // cell is kept, at 0.275 about half are, and from 0.05 down practically none.
                if (m_rng.uniform() > smoothstep(0.05, 0.5, u))
                    continue;
                const double core = std::hypot((c.x() - m_centre.x()) / 120.0, (c.y() - m_centre.y()) / 95.0);
                // The core is an ellipse of its own and is tested first, so it overrides the
                // inside or outside of the ring. A cell at (660, 395) gives 0.5 and belongs to the
                // core.
                const auto character = core < 1.0 ? CityBuilder::Character::Core
                                       : zone.inner ? CityBuilder::Character::Inner
                                                    : CityBuilder::Character::Outer;
                blocks.push_back({place, cell, character});
            }

        // The clip is given in picture coordinates.
        ground.setTransform(QTransform());
        trees.setTransform(QTransform());
        ground.setClipPath(zone.area);
        trees.setClipPath(zone.area);
        ground.setPen(Qt::NoPen);
        ground.setBrush(QColor(100, 101, 103));
        for (const Block &b : blocks) {
            ground.setTransform(b.place);
            // The asphalt reaches half a road beyond the cell and the block stays half a road
            // inside it. A block without neighbours thus still gets a full road of 3.2 pixels on
            // each side.
            ground.drawRect(b.cell.adjusted(-road / 2, -road / 2, road / 2, road / 2));
        }
        // A separate loop, so that the asphalt of a later cell is not laid over the edge of a
        // finished block.
        for (const Block &b : blocks)
            builder.block(b.place, b.cell.adjusted(road / 2, road / 2, -road / 2, -road / 2), b.character, zone.area);
        // Without this the last zone's clip would still limit paintBuildings below.
        ground.setClipping(false);
        trees.setClipping(false);
    }
    ground.setTransform(QTransform());
    builder.paintBuildings(ground);
}

void SatelliteMap::paintParks()
{
    QPainter ground(&m_image), trees(&m_trees);
    ground.setRenderHint(QPainter::Antialiasing);
    trees.setRenderHint(QPainter::Antialiasing);

    // Fills one park: lawn on the ground picture, crowns in the tree mask, then footpaths in both.
    // The clip holds crowns and paths inside the area, as their positions are drawn from its
    // bounding rectangle.
    auto park = [&](const QPainterPath &area, double density, const QColor &lawn) {
        ground.setClipPath(area);
        trees.setClipPath(area);
        ground.setPen(Qt::NoPen);
        ground.setBrush(lawn);
        ground.drawPath(area);
        const QRectF b = area.boundingRect();
        // The number of attempts, not of trees. A bounding box of 112 by 84 with density 0.8 gives
        // 537, of which some fall outside the clip and others are refused by the noise, leaving
        // open glades.
        const int n = int(b.width() * b.height() / 14.0 * density);
        trees.setPen(Qt::NoPen);
        trees.setBrush(Qt::white);
        for (int i = 0; i < n; ++i) {
            const QPointF c(m_rng.uniform(b.left(), b.right()), m_rng.uniform(b.top(), b.bottom()));
            if (m_noise.fbm(c.x() / 14.0, c.y() / 14.0, 2) < 0.42)
                continue;
            trees.drawEllipse(c, m_rng.uniform(1.2, 3.2), m_rng.uniform(1.2, 3.2));
        }
        // Footpaths wind through and show as pale lines between the trees.
        QPainterPath paths;
        for (int i = 0; i < 3; ++i) {
            QPolygonF w;
            for (int k = 0; k < 5; ++k)
                w << QPointF(m_rng.uniform(b.left(), b.right()), m_rng.uniform(b.top(), b.bottom()));
            paths.addPolygon(smooth(w, 8, false));
        }
        trees.setBrush(Qt::NoBrush);
        // Black erases crowns from the mask; otherwise paintTrees would later cover the path. The
        // gap is wider than the path, 1.6 against 0.9, so a little lawn shows beside it.
        trees.setPen(QPen(Qt::black, 1.6));
        trees.drawPath(paths);
        ground.setBrush(Qt::NoBrush);
        ground.setPen(QPen(QColor(184, 178, 160), 0.9));
        ground.drawPath(paths);
        ground.setClipping(false);
        trees.setClipping(false);
    };

    // The lawn goes right across the pond here; paintWater puts the water back later.
    park(pathOf(m_pondPark), 0.8, QColor(108, 138, 72));
    park(pathOf(m_hillPark), 1.4, QColor(96, 124, 64));
    park(pathOf(m_eastPark), 0.9, QColor(112, 140, 76));

    // Wetland and lakeside parks along the shore.
    QPainterPathStroker band;
    band.setWidth(34);
    // The stroke reaches 17 pixels to either side of the shore, and subtracting the lake leaves
    // the landward half. The lake's last point is dropped because it is the added corner, not
    // shore.
    const QPainterPath shoreBand = band.createStroke(strokeOf(m_lake.mid(0, m_lake.size() - 1))).subtracted(pathOf(m_lake));
    park(shoreBand, 0.7, QColor(118, 136, 78));

    // Green banks along the river: a promenade with a row of trees each side.
    QPainterPathStroker bank;
    bank.setWidth(22);
    bank.setCapStyle(Qt::RoundCap);
    const QPainterPath banks = bank.createStroke(strokeOf(m_river));
    ground.setPen(Qt::NoPen);
    ground.setBrush(QColor(120, 138, 86));
    ground.drawPath(banks);
    QPen dashed(Qt::white, 19);
    dashed.setDashPattern({0.12, 0.08});
    trees.setPen(dashed);
    trees.setBrush(Qt::NoBrush);
    // One broad line along the middle of the river is enough for both rows: paintWater later
    // covers its centre and leaves the crowns on the two banks.
    trees.drawPolyline(m_river);

    // Boulevard trees on both sides of the avenues.
    QPen boulevard(Qt::white, 11);
    boulevard.setDashPattern({0.25, 0.12});
    trees.setPen(boulevard);
    // The same method with roads: an avenue and its verge are 7.7 pixels wide in paintRoads, which
    // leaves about 1.65 of the 11 on each side.
    for (const QPolygonF *a : {&m_avenueEW, &m_avenueNS, &m_avenueSE})
        trees.drawPolyline(*a);
}

void SatelliteMap::paintTrees()
{
    // Positions beyond the border read the nearest border pixel, so the neighbour lookups below
    // need no checks of their own.
    auto maskAt = [&](int x, int y) {
        x = std::clamp(x, 0, kWidth - 1);
        y = std::clamp(y, 0, kHeight - 1);
        return qRed(reinterpret_cast<const QRgb *>(m_trees.constScanLine(y))[x]) / 255.0;
    };
    for (int y = 0; y < kHeight; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const double m = maskAt(x, y);
            Rgb colour = Rgb::from(line[x]);
            // Trees throw their shadow away from the sun, onto whatever is there.
            const double caster = std::max(maskAt(x - 1, y - 1), maskAt(x - 2, y - 2) * 0.8);
            // The caster is the crown to the upper left. Open ground right beside a full crown is
            // darkened to 0.5, and one pixel further to 0.6. Comparing with m keeps the inside of
            // an even canopy free of shadow.
            if (caster > m)
                colour = colour * (1.0 - 0.5 * (caster - m));
            if (m > 0) {
                const double canopy = m_noise.fbm(x / 2.0 + 300, y / 2.0, 3);
                // The difference between two nearby noise samples along the light's diagonal acts
                // as a slope, giving the crowns a lit and a dark side.
                const double bump = m_noise.value(x / 1.3, y / 1.3) - m_noise.value((x + 0.9) / 1.3, (y + 0.9) / 1.3);
                Rgb tree = mix(Rgb{34, 58, 32}, Rgb{84, 110, 56}, std::clamp(canopy * 1.4 - 0.2, 0.0, 1.0));
                tree = tree * (1.0 + 0.35 * bump);
                // Crowns darken towards their shadowed edge.
                const double edge = m - maskAt(x + 1, y + 1);
                tree = tree * (1.0 - 0.25 * std::max(0.0, -edge));
                // The mask serves as opacity, so the antialiased rims of the crowns blend into the
                // ground.
                colour = mix(colour, tree, m);
            }
            line[x] = colour.toRgb();
        }
    }
}

void SatelliteMap::paintWater()
{
    // Blurring the mask gives a distance from the shore: shallows by the
    // banks are lighter and greener than the deep water.
    std::vector<float> depth(size_t(kWidth) * kHeight), tmp(depth.size());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            depth[size_t(y) * kWidth + x] = float(waterAt(x, y));
    // Three box blurs in a row come close to a Gaussian. A strip of water 8 pixels wide reaches at
    // most 8/15 in a window of 15, so narrow rivers stay near the shallow colour.
    const int radius = 7;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < kHeight; ++y) {
            // A running sum: each step adds the pixel entering the window and removes the one
            // leaving it, so the cost does not depend on the radius. Border pixels count
            // repeatedly, pixel 0 eight times in the first window, and the clamps must match in
            // both places for the sum to stay right.
            double sum = 0;
            for (int x = -radius; x <= radius; ++x)
                sum += depth[size_t(y) * kWidth + std::clamp(x, 0, kWidth - 1)];
            for (int x = 0; x < kWidth; ++x) {
                tmp[size_t(y) * kWidth + x] = float(sum / (2 * radius + 1));
                sum += depth[size_t(y) * kWidth + std::min(x + radius + 1, kWidth - 1)] - depth[size_t(y) * kWidth + std::max(x - radius, 0)];
            }
        }
        // The vertical half reads tmp and writes back to depth, so the next pass finds its input
        // where the first one did.
        for (int x = 0; x < kWidth; ++x) {
            double sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += tmp[size_t(std::clamp(y, 0, kHeight - 1)) * kWidth + x];
            for (int y = 0; y < kHeight; ++y) {
                depth[size_t(y) * kWidth + x] = float(sum / (2 * radius + 1));
                sum += tmp[size_t(std::min(y + radius + 1, kHeight - 1)) * kWidth + x] - tmp[size_t(std::max(y - radius, 0)) * kWidth + x];
            }
        }
    }
    for (int y = 0; y < kHeight; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const double m = waterAt(x, y);
            if (m <= 0)
                continue;
            // Along a straight bank the blurred mask is about 0.5, which counts as shallow; the
            // full deep colour needs 0.98.
            const double deep = smoothstep(0.5, 0.98, depth[size_t(y) * kWidth + x]);
            Rgb water = mix(Rgb{64, 82, 80}, Rgb{26, 50, 60}, deep);
            // Drifts of algae on the lake and a faint sheen of the sky.
            const double drift = m_noise.fbm(x / 70.0 + 2.0 * m_noise.fbm(x / 40.0, y / 40.0, 2), y / 22.0, 4);
            water = water + Rgb{4, 14, 6} * smoothstep(0.45, 0.75, drift) * deep;
            // Brightens towards the upper right and darkens towards the lower left, with no change
            // along the diagonal between the other two corners.
            water = water + Rgb{6, 8, 10} * (double(x) / kWidth - double(y) / kHeight);
            water = water * (0.97 + 0.06 * m_noise.value(x / 1.5, y / 3.0));
            const Rgb land = Rgb::from(line[x]);
            // A pale embankment or mud line along the very edge.
            const Rgb edge = mix(land, Rgb{128, 124, 106}, 0.7);
            // The partly covered pixels of the mask form the edge line: up to a coverage of 0.2
            // they show the mud colour, then they pass into water, which is pure from 0.75.
            const Rgb colour = m < 0.75 ? mix(edge, water, smoothstep(0.2, 0.75, m)) : water;
            line[x] = colour.toRgb();
        }
    }
}

void SatelliteMap::paintRoads()
{
    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    auto road = [&](const QPolygonF &line, double width, const QColor &surface, const QColor &median, double medianWidth) {
        // Strokes of falling width lie on top of one another, so the verge shows as 0.6 pixels on
        // each side of the surface.
        p.setPen(QPen(QColor(156, 154, 148), width + 1.2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.drawPolyline(line);
        p.setPen(QPen(surface, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.drawPolyline(line);
        if (medianWidth > 0) {
            p.setPen(QPen(median, medianWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            p.drawPolyline(line);
        }
    };
    auto cars = [&](const QPolygonF &line, double halfWidth, double density) {
        p.setPen(Qt::NoPen);
        const QColor colours[] = {{230, 230, 228}, {36, 36, 40}, {170, 36, 32}, {196, 198, 202}, {56, 78, 120}, {210, 200, 170}};
        for (int i = 1; i < line.size(); ++i) {
            const QLineF seg(line[i - 1], line[i]);
            // At most one car per segment. With a density of 0.25, a segment of 2 pixels has an
            // even chance, and from 4 pixels on it is certain to get one.
            if (!m_rng.chance(density * seg.length()))
                continue;
            const QPointF at = seg.pointAt(m_rng.uniform());
            // The normal starts at the segment's first point, so subtracting that point leaves a
            // bare offset of length 1.
            const QPointF normal = seg.normalVector().unitVector().p2() - seg.p1();
            // Either side of the road, clear of the centre line and the outer edge: a half width
            // of 3.2 allows 0.8 to 2.6 pixels.
            const double side = (m_rng.chance(0.5) ? 1 : -1) * m_rng.uniform(0.8, halfWidth - 0.6);
            // QLineF measures angles anticlockwise, while a positive rotation turns clockwise on
            // screen, hence the minus.
            p.setTransform(QTransform().translate(at.x() + normal.x() * side, at.y() + normal.y() * side).rotate(-seg.angle()));
            // The range must match the number of colours above.
            p.setBrush(colours[m_rng.range(0, 5)]);
            p.drawRect(QRectF(-0.9, -0.45, 1.8, 0.9));
            p.setTransform(QTransform());
        }
    };

    // The expressway and the ring are raised on piers and shade the ground.
    for (const QPolygonF *line : {&m_expressway})
        road(*line, 6.5, QColor(150, 150, 146), QColor(104, 104, 104), 0.8);
    // The shadow goes down before the ring, shifted to the lower right, away from the light, and
    // translucent so the ground shows through.
    p.setPen(QPen(QColor(20, 24, 30, 70), 11, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPolygon(m_ring.translated(2.5, 2.2));
    p.setPen(QPen(QColor(158, 157, 152), 10.5));
    p.drawPolygon(m_ring);
    p.setPen(QPen(QColor(88, 90, 93), 9));
    p.drawPolygon(m_ring);
    p.setPen(QPen(QColor(150, 150, 146), 1.0));
    p.drawPolygon(m_ring);

    for (const QPolygonF *line : {&m_avenueEW, &m_avenueNS, &m_avenueSE})
        road(*line, 6.5, QColor(84, 86, 90), QColor(96, 116, 72), 1.0);

    // Interchanges where the avenues meet the ring.
    for (const QPolygonF *line : {&m_avenueEW, &m_avenueNS, &m_avenueSE})
        for (int i = 1; i < line->size(); ++i)
            for (int k = 0; k < m_ring.size(); ++k) {
                // Each avenue segment is tested against each edge of the ring, including the one
                // from the last point back to the first. A bounded hit lies within both pieces,
                // not just on their extensions.
                QPointF hit;
                if (QLineF((*line)[i - 1], (*line)[i]).intersects(QLineF(m_ring[k], m_ring[(k + 1) % m_ring.size()]), &hit) ==
                    QLineF::BoundedIntersection) {
                    p.setPen(QPen(QColor(150, 150, 146), 2.6));
                    p.drawEllipse(hit + QPointF(-9, -9), 5.5, 5.5);
                    p.drawEllipse(hit + QPointF(9, 9), 5.5, 5.5);
                    p.drawEllipse(hit + QPointF(9, -9), 5.5, 5.5);
                    p.drawEllipse(hit + QPointF(-9, 9), 5.5, 5.5);
                }
            }
    // Cars come after the outlines above because cars() leaves a solid brush on the painter, which
    // would fill the ring and the ramps.
    for (const QPolygonF *line : {&m_avenueEW, &m_avenueNS, &m_avenueSE, &m_expressway})
        cars(*line, 3.2, 0.25);
    QPolygonF ringLine = m_ring;
    // cars() walks from point to point and does not close the line, so the first point is
    // repeated; drawPolygon did this by itself.
    ringLine << m_ring.first();
    cars(ringLine, 4.4, 0.3);

    // A causeway with a bridge across the pond in the park.
    p.setPen(QPen(QColor(176, 170, 152), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(442, 280), QPointF(496, 306));
}

void SatelliteMap::finish()
{
    // The blur reads neighbours from m_image and writes to a copy. Working in place would feed
    // pixels that are already blurred into the rows below.
    QImage soft = m_image.copy();
    // A slight blur: a satellite's optics never draw a perfectly sharp edge.
    for (int y = 0; y < kHeight; ++y) {
        const QRgb *up = reinterpret_cast<const QRgb *>(m_image.constScanLine(std::max(y - 1, 0)));
        const QRgb *mid = reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
        const QRgb *down = reinterpret_cast<const QRgb *>(m_image.constScanLine(std::min(y + 1, kHeight - 1)));
        QRgb *out = reinterpret_cast<QRgb *>(soft.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int xa = std::max(x - 1, 0), xb = std::min(x + 1, kWidth - 1);
            // Weights of 4 for the centre, 2 for the sides and 1 for the corners add up to 16, so
            // the division below keeps the brightness. Border pixels repeat themselves.
            Rgb sum = Rgb::from(mid[x]) * 4.0;
            sum = sum + (Rgb::from(up[x]) + Rgb::from(down[x]) + Rgb::from(mid[xa]) + Rgb::from(mid[xb])) * 2.0;
            sum = sum + Rgb::from(up[xa]) + Rgb::from(up[xb]) + Rgb::from(down[xa]) + Rgb::from(down[xb]);
            Rgb colour = sum * (1.0 / 16.0);
            // Haze and uneven light over the scene, and the sensor's grain.
            colour = colour * (0.95 + 0.1 * m_noise.fbm(x / 260.0 + 50, y / 260.0, 3));
            colour = mix(colour, Rgb{172, 178, 184}, 0.06);
            // Districts differ a little in tone, and no sensor sees colours
            // as saturated as paint.
            colour.r *= 0.96 + 0.08 * m_noise.fbm(x / 150.0 + 70, y / 150.0, 3);
            colour.b *= 0.96 + 0.08 * m_noise.fbm(x / 150.0, y / 150.0 + 70, 3);
            const double grey = 0.3 * colour.r + 0.59 * colour.g + 0.11 * colour.b;
            // The grey weights add up to 1, so moving 14 percent towards grey lowers the
            // saturation but not the brightness.
            colour = mix(colour, Rgb{grey, grey, grey}, 0.14);
            // The sum of two hashes minus 1 is centred on zero and favours small values. For
            // hashes from 0 to 1 the grain stays within 7 levels either way.
            const double grain = (m_noise.hash(x, y + 5000) + m_noise.hash(x + 7000, y) - 1.0) * 7.0;
            // The first grain is equal in the three channels and changes brightness; the second
            // touches red and blue by up to 1.5 levels and adds a slight colour noise.
            colour = colour + Rgb{grain, grain, grain} + Rgb{(m_noise.hash(x, y + 9000) - 0.5) * 3.0, 0, (m_noise.hash(x + 9000, y) - 0.5) * 3.0};
            out[x] = colour.toRgb();
        }
    }
    m_image = soft;
}
