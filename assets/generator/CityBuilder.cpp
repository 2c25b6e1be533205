/*
 * Turns rectangles into painted city ground and a list of buildings. block() cuts its rectangle
 * into parcels with split(), draws a type for each with pickParcel() and hands it to the matching
 * layout method, while village() scatters houses directly. Grounds and tree dots go straight to
 * the two painters, but add() only stores a building, together with the transform in force at that
 * moment. paintBuildings() must therefore come after the blocks and villages whose buildings it
 * should show. Random choices all draw on the one m_rng, so adding or reordering a draw changes
 * what later steps receive.
 */
#include "CityBuilder.h"

#include <algorithm>
#include <cmath>

namespace {

// Monotone chain: the points are sorted by x, then y, and one chain is built left to right and a
// second one back again. Expects at least one point; paintShadow() passes eight.
QPolygonF convexHull(std::vector<QPointF> pts)
{
    std::sort(pts.begin(), pts.end(), [](const QPointF &a, const QPointF &b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    auto cross = [](const QPointF &o, const QPointF &a, const QPointF &b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    // A point can enter once per chain, so twice the input size is enough room.
    std::vector<QPointF> hull(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        // A cross product of zero means three points in line, so the middle one is dropped as well
        // and only true corners stay.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    // t keeps the return chain from popping points of the finished first chain; its last point
    // serves as the start of this one.
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0)
            --k;
        hull[k++] = pts[i - 1];
    }
    // The return chain ends on the point the first one began with, so the last entry is a
    // duplicate and is cut off.
    hull.resize(k > 0 ? k - 1 : 0);
    return QPolygonF(QList<QPointF>(hull.begin(), hull.end()));
}

// Multiplies the three channels by f, rounds and clamps them: 182 at 0.86 gives 157, and 250 at
// 1.12 stops at 255. The result is opaque, as alpha is not carried over.
QColor scaled(const QColor &c, double f)
{
    auto s = [f](int v) { return std::clamp(int(v * f + 0.5), 0, 255); };
    return QColor(s(c.red()), s(c.green()), s(c.blue()));
}

// Roof colours seen from above in a Chinese city: pale concrete, grey
// tiles, brick and terracotta, and the blue or white steel of sheds.
const QColor kResidential[] = {{182, 178, 170}, {165, 162, 156}, {196, 190, 180}, {152, 92, 74},
                               {172, 116, 86},  {128, 138, 150}, {204, 200, 192}, {140, 136, 130}};
const QColor kOldRoofs[] = {{104, 104, 108}, {124, 121, 117}, {140, 86, 66}, {156, 102, 76},
                            {86, 86, 90},    {162, 158, 150}, {118, 98, 82}};
const QColor kCommercial[] = {{186, 186, 182}, {166, 171, 176}, {150, 150, 150},
                              {202, 202, 198}, {96, 106, 116},  {176, 168, 156}};
const QColor kSheds[] = {{72, 116, 166}, {96, 136, 176}, {186, 189, 191}, {212, 214, 214}, {150, 98, 72}, {140, 146, 150}};

// N is deduced from the array, so a palette can grow without any change here. The upper bound
// passed is the last index, not the count.
template <size_t N> QColor pick(Rng &rng, const QColor (&palette)[N]) { return palette[rng.range(0, int(N) - 1)]; }

} // namespace

CityBuilder::CityBuilder(Rng &rng, QPainter &ground, QPainter &trees) : m_rng(rng), m_ground(ground), m_trees(trees) {}

// Both painters keep the transform set here after the call returns, so a caller that goes on
// drawing with them must set its own.
void CityBuilder::block(const QTransform &place, const QRectF &rect, Character character, const QPainterPath &zone)
{
    m_place = place;
    // Only the address is kept. add() reads it while this call runs, and the next block() or
    // village() replaces it.
    m_zone = &zone;
    m_ground.setTransform(place);
    m_trees.setTransform(place);

    // Lanes inside the block show where the parcels meet.
    fill(rect, QColor(128, 127, 123));
    std::vector<QRectF> parcels;
    // The larger limit leaves outer blocks in fewer, bigger parcels.
    const double limit = character == Character::Outer ? 34.0 : 26.0;
    split(rect, limit, 0, parcels);
    for (const QRectF &r : parcels)
        parcel(pickParcel(character, r), r);

    // Street trees along some of the block's sides.
    const double side[4][4] = {{rect.left(), rect.top() - 0.9, 1, 0},
                               {rect.left(), rect.bottom() + 0.9, 1, 0},
                               {rect.left() - 0.9, rect.top(), 0, 1},
                               {rect.right() + 0.9, rect.top(), 0, 1}};
    // Each entry of side is a start point followed by a unit direction, set 0.9 outside the block.
    // A positive s[2] marks the two horizontal sides, whose length is the width.
    for (const auto &s : side) {
        if (!m_rng.chance(0.45))
            continue;
        const double length = s[2] > 0 ? rect.width() : rect.height();
        for (double t = 1.0; t < length - 1.0; t += m_rng.uniform(1.6, 2.6))
            treeDot({s[0] + s[2] * t, s[1] + s[3] * t}, m_rng.uniform(0.8, 1.2));
    }
}

void CityBuilder::village(const QPointF &centre, double angle, int houses)
{
    m_place = QTransform().translate(centre.x(), centre.y()).rotate(angle);
    // Without a zone add() accepts every house, so nothing clips a village to a district.
    m_zone = nullptr;
    m_ground.setTransform(m_place);
    m_trees.setTransform(m_place);
    m_ground.setPen(Qt::NoPen);
    m_ground.setBrush(QColor(150, 140, 118, 150));
    m_ground.drawEllipse(QPointF(0, 0), 15 + houses * 0.25, 11 + houses * 0.2);
    const QColor roofs[] = {{120, 120, 118}, {150, 90, 70}, {160, 104, 78}, {92, 122, 160}, {190, 188, 182}, {132, 126, 120}};
    for (int i = 0; i < houses; ++i) {
        // Adding three draws and taking off 1.5 centres the result on zero for draws between 0 and
        // 1, and crowds the houses towards the middle. With 20 houses the factor is 18, so a few
        // may stand up to 27 away, beyond the ground ellipse's half width of 20.
        const double x = (m_rng.uniform() + m_rng.uniform() + m_rng.uniform() - 1.5) * (12 + houses * 0.3);
        const double y = (m_rng.uniform() + m_rng.uniform() + m_rng.uniform() - 1.5) * (9 + houses * 0.25);
        const double w = m_rng.uniform(2.4, 4.2), h = m_rng.uniform(2.0, 3.0);
        add(QRectF(std::round(x), std::round(y), w, h), m_rng.uniform(1.2, 2.0), vary(pick(m_rng, roofs), 0.08), Roof::Pitched);
        if (m_rng.chance(0.5))
            treeDot({x + m_rng.uniform(-4, 4), y + m_rng.uniform(-4, 4)}, m_rng.uniform(1.0, 2.2));
    }
}

// Halves the longer side again and again, leaving a lane between the halves. Depth 3 ends the
// recursion, so a block yields at most eight parcels.
void CityBuilder::split(const QRectF &rect, double limit, int depth, std::vector<QRectF> &out)
{
    const double longSide = std::max(rect.width(), rect.height());
    // From depth 1 on, a piece that is still long enough stays whole with a chance of 0.3, which
    // mixes large and small parcels. The test order matters: the chance is drawn only when the
    // other conditions have not already decided.
    if (depth >= 3 || longSide < limit || (depth > 0 && m_rng.chance(0.3))) {
        out.push_back(rect);
        return;
    }
    const double lane = 1.3;
    const double t = m_rng.uniform(0.35, 0.65);
    if (rect.width() >= rect.height()) {
        // Each half gives up 0.65 to the lane. A width of 60 cut at t = 0.5 leaves two pieces of
        // 29.35: under a limit of 34 both are final, under 26 they may be cut again.
        const double cut = rect.left() + rect.width() * t;
        split(QRectF(QPointF(rect.left(), rect.top()), QPointF(cut - lane / 2, rect.bottom())), limit, depth + 1, out);
        split(QRectF(QPointF(cut + lane / 2, rect.top()), QPointF(rect.right(), rect.bottom())), limit, depth + 1, out);
    } else {
        const double cut = rect.top() + rect.height() * t;
        split(QRectF(QPointF(rect.left(), rect.top()), QPointF(rect.right(), cut - lane / 2)), limit, depth + 1, out);
        split(QRectF(QPointF(rect.left(), cut + lane / 2), QPointF(rect.right(), rect.bottom())), limit, depth + 1, out);
    }
}

// Picks a type by weight, using the table for the block's character. The weights in each table add
// up to 1, and a change to one has to be balanced in another to keep the shares as written.
CityBuilder::Parcel CityBuilder::pickParcel(Character character, const QRectF &rect)
{
    struct Weight
    {
        Parcel type;
        double weight;
    };
    static const std::vector<Weight> core = {{Parcel::Commercial, .33}, {Parcel::Towers, .2}, {Parcel::Old, .27},
                                             {Parcel::Rows, .12},       {Parcel::Green, .04}, {Parcel::Plaza, .04}};
    static const std::vector<Weight> inner = {{Parcel::Rows, .42},   {Parcel::Old, .15},      {Parcel::Towers, .12},
                                              {Parcel::Commercial, .1}, {Parcel::School, .07}, {Parcel::Green, .06},
                                              {Parcel::Industrial, .05}, {Parcel::Construction, .03}};
    static const std::vector<Weight> outer = {{Parcel::Rows, .3},   {Parcel::Industrial, .32}, {Parcel::Construction, .08},
                                              {Parcel::Old, .1},    {Parcel::Towers, .07},     {Parcel::School, .05},
                                              {Parcel::Green, .05}, {Parcel::Plaza, .03}};
    const auto &table = character == Character::Core ? core : character == Character::Inner ? inner : outer;
    double roll = m_rng.uniform();
    for (const Weight &w : table) {
        // The roll is used up weight by weight, and the entry that takes it below zero wins. In
        // the core table 0.4 becomes 0.07 after Commercial and -0.13 after Towers, so Towers is
        // chosen.
        if ((roll -= w.weight) < 0) {
            // A track and its buildings need room, so a parcel under 26 by 17 gets rows of flats
            // instead.
            if (w.type == Parcel::School && (rect.width() < 26 || rect.height() < 17))
                return Parcel::Rows;
            return w.type;
        }
    }
    // Reached only if rounding leaves a tiny remainder after the last weight.
    return Parcel::Rows;
}

void CityBuilder::parcel(Parcel type, const QRectF &r)
{
    switch (type) {
    case Parcel::Rows: rows(r); break;
    case Parcel::Towers: towers(r); break;
    case Parcel::Old: oldQuarter(r); break;
    case Parcel::Commercial: commercial(r); break;
    case Parcel::Industrial: industrial(r); break;
    case Parcel::School: school(r); break;
    case Parcel::Green: green(r, 0.8); break;
    case Parcel::Construction: construction(r); break;
    case Parcel::Plaza: plaza(r); break;
    }
}

// Parallel slabs running along x, all of one estate colour and nearly one height, with trees in
// the yards between them. A parcel too narrow for a slab of 4 keeps its bare ground.
void CityBuilder::rows(const QRectF &r)
{
    fill(r, vary(QColor(140, 146, 128), 0.06));
    const QColor estate = pick(m_rng, kResidential);
    const double depth = m_rng.uniform(2.2, 3.2), gap = m_rng.uniform(3.4, 5.0), margin = 1.4;
    const double length = r.width() - 2 * margin;
    if (length < 4)
        return;
    const int pieces = length > 40 ? 3 : length > 22 ? 2 : 1;
    const double pieceGap = 1.6;
    // The gaps come off before dividing, so the pieces fill the length exactly: a length of 50
    // gives three pieces of (50 - 3.2) / 3 = 15.6.
    const double piece = (length - (pieces - 1) * pieceGap) / pieces;
    const double height = m_rng.uniform(2.5, 5.0);
    // The extra 0.01 admits a last row that fits exactly but lands a hair over through rounding.
    for (double y = r.top() + margin; y + depth <= r.bottom() - margin + 0.01; y += depth + gap) {
        for (int i = 0; i < pieces; ++i) {
            const double x = r.left() + margin + i * (piece + pieceGap);
            add(QRectF(x, y, piece, depth), height * m_rng.uniform(0.9, 1.1), vary(estate, 0.05),
                m_rng.chance(0.25) ? Roof::Pitched : Roof::Flat);
        }
        // Trees in the yard in front of the row.
        const double yard = y + depth + gap * 0.55;
        if (yard < r.bottom() - 1)
            for (double x = r.left() + 1.5; x < r.right() - 1.5; x += m_rng.uniform(1.5, 3.0))
                if (m_rng.chance(0.55))
                    treeDot({x, yard + m_rng.uniform(-0.6, 0.6)}, m_rng.uniform(0.8, 1.4));
    }
}

// Sets equal towers on a grid centred in the parcel, then scatters sparse trees over the whole of
// it.
void CityBuilder::towers(const QRectF &r)
{
    fill(r, vary(QColor(132, 142, 120), 0.06));
    const QColor colour = m_rng.chance(0.5) ? pick(m_rng, kResidential) : pick(m_rng, kCommercial);
    const double side = m_rng.uniform(4.0, 6.0), gap = m_rng.uniform(4.0, 7.0);
    // At least one tower is always tried. A width of 30 with side and gap of 5 gives 28 / 10, so
    // two columns, and ox then leaves 7.5 free at each end.
    const int nx = std::max(1, int((r.width() - 2) / (side + gap)));
    const int ny = std::max(1, int((r.height() - 2) / (side + gap)));
    const double ox = r.left() + (r.width() - nx * side - (nx - 1) * gap) / 2;
    const double oy = r.top() + (r.height() - ny * side - (ny - 1) * gap) / 2;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // The forced minimum of one may not fit a small parcel, so a tower needs half a unit
            // to spare on each side.
            if (side > r.width() - 1 || side > r.height() - 1)
                continue;
            add(QRectF(ox + i * (side + gap), oy + j * (side + gap), side, side * m_rng.uniform(0.8, 1.0)),
                m_rng.uniform(9.0, 17.0), vary(colour, 0.05), Roof::Tower);
        }
    green(r, 0.25);
}

// Packs small houses wall to wall in rows of uneven depth, with a tree in place of about one house
// in twelve.
void CityBuilder::oldQuarter(const QRectF &r)
{
    fill(r, QColor(96, 93, 89));
    for (double y = r.top() + 0.4; y < r.bottom() - 1.5;) {
        const double rowHeight = m_rng.uniform(2.6, 3.8);
        const double bottom = std::min(y + rowHeight, r.bottom() - 0.4);
        for (double x = r.left() + 0.4; x < r.right() - 1.5;) {
            // The last house in a row is cut to the space left. The loop condition leaves more
            // than 1.1, so x always advances; a remnant of 1.2 or less stays empty, as the 0.6
            // taken off for gaps would leave too little house.
            const double w = std::min(m_rng.uniform(2.4, 5.0), r.right() - 0.4 - x);
            if (m_rng.chance(0.08))
                treeDot({x + w / 2, (y + bottom) / 2}, 1.3);
            else if (w > 1.2)
                add(QRectF(x + 0.3, y + 0.3, w - 0.6, bottom - y - 0.6), m_rng.uniform(0.9, 1.6),
                    vary(pick(m_rng, kOldRoofs), 0.07), m_rng.chance(0.8) ? Roof::Pitched : Roof::Flat);
            x += w;
        }
        // Some rows are followed by a wider alley of 0.9; the others are parted only by the 0.3
        // that each house is inset.
        y = bottom + (m_rng.chance(0.3) ? 0.9 : 0.0);
    }
}

// One podium fills most of the parcel, and a large podium may carry a tower.
void CityBuilder::commercial(const QRectF &r)
{
    fill(r, vary(QColor(172, 170, 163), 0.05));
    const double margin = 1.8;
    const QRectF inside = r.adjusted(margin, margin, -margin, -margin);
    if (inside.width() < 3 || inside.height() < 3)
        return;
    const double fw = m_rng.uniform(0.6, 0.92), fh = m_rng.uniform(0.6, 0.92);
    // The random share applies to the unused space only, so the podium cannot leave the inner
    // rectangle: with a width of 20 and fw = 0.75 it is 15 wide and shifts by 0 to 5.
    const QRectF podium(inside.left() + inside.width() * (1 - fw) * m_rng.uniform(), inside.top() + inside.height() * (1 - fh) * m_rng.uniform(),
                        inside.width() * fw, inside.height() * fh);
    const QColor colour = pick(m_rng, kCommercial);
    add(podium, m_rng.uniform(3.0, 6.0), colour, Roof::Flat);
    if (podium.width() > 9 && podium.height() > 9 && m_rng.chance(0.6)) {
        const double s = std::min(podium.width(), podium.height()) * m_rng.uniform(0.4, 0.6);
        // Has to be added after the podium, because roofs are painted in list order and the podium
        // would otherwise hide the tower.
        add(QRectF(podium.left() + (podium.width() - s) * m_rng.uniform(), podium.top() + (podium.height() - s) * m_rng.uniform(), s, s),
            m_rng.uniform(14.0, 24.0), vary(pick(m_rng, kCommercial), 0.04), Roof::Tower);
    }
}

// Cuts sheds one after another off the free rectangle, along its longer side each time, until the
// drawn number is reached or 5 units or less remain in either direction.
void CityBuilder::industrial(const QRectF &r)
{
    fill(r, vary(QColor(160, 153, 140), 0.06));
    const double margin = 1.8;
    QRectF free = r.adjusted(margin, margin, -margin, -margin);
    const int sheds = m_rng.range(1, 3);
    for (int i = 0; i < sheds && free.width() > 5 && free.height() > 5; ++i) {
        const bool alongX = free.width() >= free.height();
        // The last shed takes all that is left, so no strip of yard is wasted.
        const double share = i == sheds - 1 ? 1.0 : m_rng.uniform(0.4, 0.7);
        QRectF shed = free;
        if (alongX) {
            shed.setWidth(free.width() * share);
            // Moving the left edge keeps the right one, so free shrinks. From a width of 30, a
            // share of 0.5 gives a shed of 15 and leaves 12.5 after the gap.
            free.setLeft(shed.right() + 2.5);
        } else {
            shed.setHeight(free.height() * share);
            free.setTop(shed.bottom() + 2.5);
        }
        // Trimming comes after free has been reduced, so it can only widen the gaps and never
        // makes sheds overlap.
        shed.adjust(0, 0, -m_rng.uniform(0, 2), -m_rng.uniform(0, 2));
        add(shed, m_rng.uniform(2.2, 3.8), vary(pick(m_rng, kSheds), 0.05), Roof::Shed);
    }
    // A row of round tanks in some works.
    if (m_rng.chance(0.2) && r.width() > 14) {
        m_ground.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            // Three tanks spaced 4.2 apart reach 13.2 from the left edge, hence the minimum width
            // of 14. They are painted at once with a shadow disc of their own, so neither the zone
            // test nor the building shadow pass applies to them.
            const QPointF c(r.left() + 3 + i * 4.2, r.bottom() - 3);
            m_ground.setBrush(QColor(60, 62, 66));
            m_ground.drawEllipse(c + QPointF(0.9, 0.8), 1.8, 1.8);
            m_ground.setBrush(QColor(214, 214, 210));
            m_ground.drawEllipse(c, 1.8, 1.8);
        }
    }
}

// The track takes the left part and two low buildings share what remains on the right.
// pickParcel() guarantees at least 26 by 17, which gives a track of 15.6 by 14 and leaves 6.4 for
// the buildings.
void CityBuilder::school(const QRectF &r)
{
    fill(r, vary(QColor(150, 150, 140), 0.05));
    // A 400 m running track with its football pitch, the mark of every
    // Chinese school seen from above.
    const double th = std::min(r.height() - 3, 15.0), tw = std::min(r.width() * 0.6, th * 1.8);
    const QRectF track(r.left() + 1.5, r.top() + (r.height() - th) / 2, tw, th);
    m_ground.setPen(Qt::NoPen);
    m_ground.setBrush(QColor(168, 82, 66));
    m_ground.drawRoundedRect(track, th / 2, th / 2);
    m_ground.setBrush(QColor(84, 132, 66));
    const QRectF pitch = track.adjusted(2.2, 2.2, -2.2, -2.2);
    m_ground.drawRoundedRect(pitch, pitch.height() / 2, pitch.height() / 2);
    m_ground.setPen(QPen(QColor(220, 225, 215, 120), 0.4));
    m_ground.setBrush(Qt::NoBrush);
    // The half-round ends have a radius of half the pitch's height, so the marked field is pulled
    // in by nearly that much to stay on the straight part.
    m_ground.drawRect(pitch.adjusted(pitch.height() / 2 - 1, 1, -pitch.height() / 2 + 1, -1));
    m_ground.setPen(Qt::NoPen);
    const double left = track.right() + 2.5;
    if (r.right() - left > 4) {
        add(QRectF(left, r.top() + 2, r.right() - left - 1.5, 3), 4.0, QColor(196, 190, 180), Roof::Flat);
        add(QRectF(left, r.bottom() - 5, r.right() - left - 1.5, 3), 4.0, QColor(196, 190, 180), Roof::Flat);
    }
}

// Also called by towers(): at a density of 0.5 or less the ground is left as the caller painted it
// and only trees are added.
void CityBuilder::green(const QRectF &r, double density)
{
    if (density > 0.5)
        fill(r, vary(QColor(108, 136, 72), 0.06));
    // One tree per 9 square units at full density: 30 by 24 at 0.8 gives 64 trees.
    const int n = int(r.width() * r.height() / 9 * density);
    for (int i = 0; i < n; ++i)
        treeDot({m_rng.uniform(r.left(), r.right()), m_rng.uniform(r.top(), r.bottom())}, m_rng.uniform(0.9, 2.2));
}

// Bare earth with a darker patch in the middle and a line of small blue-roofed huts along the top,
// covering about 60 % of the width.
void CityBuilder::construction(const QRectF &r)
{
    fill(r, vary(QColor(166, 140, 106), 0.06));
    m_ground.setPen(Qt::NoPen);
    m_ground.setBrush(QColor(130, 108, 82, 120));
    m_ground.drawEllipse(r.center(), r.width() * 0.3, r.height() * 0.25);
    const double y = r.top() + 1.5;
    for (double x = r.left() + 1.5; x < r.left() + r.width() * 0.6; x += 3.4)
        add(QRectF(x, y, 2.6, 1.8), 1.0, QColor(90, 128, 176), Roof::Flat);
}

void CityBuilder::plaza(const QRectF &r)
{
    fill(r, vary(QColor(170, 168, 164), 0.04));
    m_ground.setPen(Qt::NoPen);
    const QColor cars[] = {{225, 225, 225}, {40, 40, 44}, {160, 30, 30}, {190, 192, 196}, {60, 80, 120}};
    // Parking bays of 1.3 by 3.2, a little over half of them taken. The cars are part of the
    // ground and so cast no shadow.
    for (double y = r.top() + 1.5; y < r.bottom() - 1.5; y += 3.2)
        for (double x = r.left() + 1.5; x < r.right() - 1.5; x += 1.3)
            if (m_rng.chance(0.55)) {
                m_ground.setBrush(pick(m_rng, cars));
                m_ground.drawRect(QRectF(x, y, 0.9, 1.6));
            }
}

void CityBuilder::fill(const QRectF &r, const QColor &c)
{
    m_ground.setPen(Qt::NoPen);
    m_ground.setBrush(c);
    m_ground.drawRect(r);
}

// Draws into the canopy mask alone, in the coordinates of the current block; the ground picture is
// not touched.
void CityBuilder::treeDot(const QPointF &p, double radius)
{
    m_trees.setPen(Qt::NoPen);
    m_trees.setBrush(Qt::white);
    m_trees.drawEllipse(p, radius, radius);
}

// Stores a building for the later passes. With a zone set, one corner outside it drops the whole
// building, since cutting a house at the edge would look wrong; the corners are mapped first
// because the zone is in picture coordinates.
void CityBuilder::add(const QRectF &r, double height, const QColor &roof, Roof kind)
{
    if (m_zone) {
        const QPolygonF corners = m_place.map(QPolygonF(r));
        for (const QPointF &c : corners)
            if (!m_zone->contains(c))
                return;
    }
    // The transform is copied because m_place will belong to another block by the time the
    // building is painted.
    m_buildings.push_back({m_place, r, height, roof, kind});
}

// One factor serves all three channels, so the colour gets lighter or darker without changing its
// tint.
QColor CityBuilder::vary(const QColor &c, double amount) { return scaled(c, 1.0 + m_rng.uniform(-amount, amount)); }

// Leaves the list as it is and restores the painter's state at the end. Within each pass the
// buildings keep the order in which they were added.
void CityBuilder::paintBuildings(QPainter &p) const
{
    p.save();
    p.setPen(Qt::NoPen);
    // Darken keeps overlapping shadows from adding up to black.
    p.setCompositionMode(QPainter::CompositionMode_Darken);
    for (const Building &b : m_buildings)
        paintShadow(p, b);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const Building &b : m_buildings)
        paintRoof(p, b);
    p.restore();
}

// The shadow is the area swept by the footprint as it slides along the offset, which is the convex
// hull of the footprint and its shifted copy.
void CityBuilder::paintShadow(QPainter &p, const Building &b) const
{
    const QPolygonF foot = b.place.map(QPolygonF(b.rect));
    // Added after mapping to picture coordinates, so shadows point the same way however a block is
    // turned. A height of 10 shifts the footprint by (5.5, 4.5).
    const QPointF offset = shadowPerUnit() * b.height;
    std::vector<QPointF> pts;
    // A polygon made from a rectangle is closed and repeats its first corner as a fifth point,
    // which is not needed.
    for (int i = 0; i < 4; ++i) {
        pts.push_back(foot[i]);
        pts.push_back(foot[i] + offset);
    }
    // The points are in picture coordinates already; any other transform would move them a second
    // time.
    p.setTransform(QTransform());
    p.setBrush(QColor(52, 56, 64));
    p.drawPolygon(convexHull(pts));
}

void CityBuilder::paintRoof(QPainter &p, const Building &b) const
{
    p.setTransform(b.place);
    const QRectF &r = b.rect;
    switch (b.kind) {
    case Roof::Flat:
    case Roof::Tower: {
        p.setBrush(scaled(b.roof, 0.86));
        p.drawRect(r);
        p.setBrush(b.roof);
        // The darker colour below stays visible as a rim, 0.45 wide, or 15 % of the shorter side
        // on roofs under 3 units: 0.3 on a side of 2.
        const double inset = std::min(0.45, std::min(r.width(), r.height()) * 0.15);
        p.drawRect(r.adjusted(inset, inset, -inset, -inset));
        if (r.width() > 3 && r.height() > 2.5) {
            // Stair and lift housings on the roof, with their own small shadow.
            const double s = b.kind == Roof::Tower ? std::min(r.width(), r.height()) * 0.35 : 1.0;
            // A tower's housing sits in the centre and grows with the roof, while a flat roof gets
            // a one-unit box at 30 % of its width.
            const QPointF c = b.kind == Roof::Tower ? r.center() : QPointF(r.left() + r.width() * 0.3, r.center().y());
            p.setBrush(scaled(b.roof, 0.62));
            p.drawRect(QRectF(c.x() - s / 2 + 0.4, c.y() - s / 2 + 0.4, s, s));
            p.setBrush(scaled(b.roof, 1.08));
            p.drawRect(QRectF(c.x() - s / 2, c.y() - s / 2, s, s));
        }
        break;
    }
    case Roof::Pitched: {
        // Two slopes: the one facing the sun is lighter.
        const bool alongX = r.width() >= r.height();
        // The ridge follows the longer side, and the lighter slope is the top or left half in
        // block coordinates.
        p.setBrush(scaled(b.roof, 1.12));
        p.drawRect(alongX ? QRectF(r.left(), r.top(), r.width(), r.height() / 2) : QRectF(r.left(), r.top(), r.width() / 2, r.height()));
        p.setBrush(scaled(b.roof, 0.8));
        p.drawRect(alongX ? QRectF(r.left(), r.center().y(), r.width(), r.height() / 2)
                          : QRectF(r.center().x(), r.top(), r.width() / 2, r.height()));
        break;
    }
    case Roof::Shed: {
        p.setBrush(b.roof);
        p.drawRect(r);
        const bool alongX = r.width() >= r.height();
        p.setBrush(scaled(b.roof, 0.82));
        // Ribs run across the longer side: a shed 10 long gets four, at 2.2, 4.4, 6.6 and 8.8.
        const double step = 2.2;
        if (alongX)
            for (double x = r.left() + step; x < r.right() - 0.5; x += step)
                p.drawRect(QRectF(x, r.top(), 0.6, r.height()));
        else
            for (double y = r.top() + step; y < r.bottom() - 0.5; y += step)
                p.drawRect(QRectF(r.left(), y, r.width(), 0.6));
        break;
    }
    }
}
