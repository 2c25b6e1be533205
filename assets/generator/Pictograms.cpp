/*
 * Draws the program's small icons as vector shapes on transparent square images. Shapes are given
 * in a grid of 24 or 16 units that prepare() scales to the requested size. category() finds its
 * key in kCategories, paints the badge and lets the entry's function draw the symbol on top; the
 * pin, list and zoom pictures are drawn directly. Symbol functions rely on starting without a pen,
 * so those that set one clear it again.
 */
#include "Pictograms.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// A new QImage holds undefined pixels, so it must be cleared before anything is blended onto it.
QImage canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// After this, coordinates are in grid units: a 48-pixel image on a 24-unit grid is scaled by 2,
// and pen widths grow with it.
void prepare(QPainter &p, int size, double grid)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / grid, size / grid);
    p.setPen(Qt::NoPen);
}

// Badge in the 24-unit grid: a soft dark edge for light backgrounds, a
// white rim for dark ones, then the category's colour.
void badge(QPainter &p, const QColor &colour, const QColor &rim = Qt::white)
{
    // The three rounded squares are stacked from large to small, so each shows only as a border:
    // 0.75 units of dark edge, then 1 unit of rim.
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(QRectF(0.25, 0.25, 23.5, 23.5), 5.2, 5.2);
    p.setBrush(rim);
    p.drawRoundedRect(QRectF(1, 1, 22, 22), 4.6, 4.6);
    QLinearGradient g(0, 2, 0, 22);
    g.setColorAt(0, colour.lighter(118));
    g.setColorAt(1, colour.darker(112));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2, 2, 20, 20), 3.6, 3.6);
}

// The colour goes unused, but the parameter has to stay, since every symbol shares the signature
// stored in Category.
void hotel(QPainter &p, const QColor &c)
{
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 6, 2, 13));            // headboard
    p.drawRect(QRectF(6, 13, 14, 3));            // mattress
    p.drawRect(QRectF(18, 16, 2, 3));            // foot
    p.drawRoundedRect(QRectF(6.8, 9.8, 4.2, 2.6), 1.2, 1.2); // pillow
    QPainterPath cover;                          // a sleeper under the cover
    // The outline ends at 12.6 and the mattress starts at 13, so a thin line of badge colour
    // separates them.
    cover.moveTo(11.6, 12.6);
    cover.lineTo(11.6, 10.6);
    cover.quadTo(11.6, 9.4, 13.0, 9.4);
    cover.lineTo(18.6, 9.4);
    cover.quadTo(20, 9.4, 20, 11.0);
    cover.lineTo(20, 12.6);
    p.drawPath(cover);
    Q_UNUSED(c);
}

void factory(QPainter &p, const QColor &c)
{
    p.setBrush(QColor(235, 238, 242));
    p.drawEllipse(QPointF(18.6, 5.0), 1.6, 1.4); // smoke
    p.drawEllipse(QPointF(16.4, 3.8), 1.2, 1.1);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(17, 6.5, 2.4, 6));          // chimney
    QPolygonF hall = {{4, 19}, {4, 12}, {8, 9}, {8, 12}, {12, 9}, {12, 12}, {16, 9}, {16, 12}, {20, 12}, {20, 19}};
    p.drawPolygon(hall);
    // Windows and gate are painted in a darker badge colour over the white hall, which makes them
    // look like openings.
    p.setBrush(c.darker(110));
    for (double x : {5.5, 9.5, 13.5})
        p.drawRect(QRectF(x, 14, 2, 2));
    p.drawRect(QRectF(16.5, 15, 2.2, 4)); // gate
}

// Gaps of 0.2 to 0.4 units between beam, columns and steps let the badge show through and keep the
// white parts distinct.
void government(QPainter &p, const QColor &c)
{
    p.setBrush(Qt::white);
    p.drawRect(QRectF(11.6, 2.4, 0.9, 4.2));     // flagpole
    p.drawPolygon(QPolygonF{{3.5, 10}, {12, 5.6}, {20.5, 10}});
    p.drawRect(QRectF(4, 10, 16, 1.6));
    for (double x : {5.0, 8.5, 12.0, 15.5})
        p.drawRect(QRectF(x + 0.2, 12, 2, 5));
    p.drawRect(QRectF(3.5, 17.4, 17, 1.4));
    p.drawRect(QRectF(2.8, 19, 18.4, 1.4));
    p.setBrush(QColor(255, 214, 64));
    p.drawRect(QRectF(12.5, 2.4, 4, 2.6));        // flag
    Q_UNUSED(c);
}

void school(QPainter &p, const QColor &c)
{
    p.setBrush(Qt::white);
    QPainterPath cap;
    cap.moveTo(7, 11.5);
    cap.lineTo(7, 16);
    cap.quadTo(12, 19.2, 17, 16);
    cap.lineTo(17, 11.5);
    p.drawPath(cap);
    p.setPen(QPen(c.darker(115), 1.0));
    p.drawPolygon(QPolygonF{{12, 4.5}, {22, 9.2}, {12, 13.9}, {2, 9.2}}); // board, rimmed so it stands off the cap
    p.setPen(QPen(QColor(255, 214, 64), 1.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 9.2), QPointF(19, 10.6));
    p.drawLine(QPointF(19, 10.6), QPointF(19, 16));
    // Without this the tassel would get a yellow outline and come out thicker.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 214, 64));
    p.drawRoundedRect(QRectF(18, 15.5, 2, 3), 0.8, 0.8); // tassel
}

// Drawn in the category's colour, unlike the other symbols' white, because category() gives this
// one a nearly white badge.
void hospital(QPainter &p, const QColor &c)
{
    p.setBrush(c);
    p.drawRect(QRectF(9.5, 4.5, 5, 15));
    p.drawRect(QRectF(4.5, 9.5, 15, 5));
}

// A pale coin with a Y-shaped sign and two bars in a dark shade of the badge colour.
void bank(QPainter &p, const QColor &c)
{
    QRadialGradient g(QPointF(10, 9), 10);
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(246, 232, 190));
    p.setBrush(g);
    p.drawEllipse(QPointF(12, 12), 8.3, 8.3);
    const QColor ink = c.darker(135);
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{{8.4, 6.8}, {12, 11.6}, {15.6, 6.8}});
    // Starts 0.2 above the point where the two arms meet, so no gap can open at the joint.
    p.drawLine(QPointF(12, 11.4), QPointF(12, 18.2));
    p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(8.6, 12.8), QPointF(15.4, 12.8));
    p.drawLine(QPointF(8.6, 15.6), QPointF(15.4, 15.6));
    p.setPen(Qt::NoPen);
}

void post(QPainter &p, const QColor &c)
{
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3.5, 6.5, 17, 11.5), 1.2, 1.2);
    p.setPen(QPen(c.darker(110), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The flap and the two lower folds are lines over a white envelope, in a darker badge colour
    // so that they match the background.
    p.drawPolyline(QPolygonF{{4.6, 7.6}, {12, 13.2}, {19.4, 7.6}});
    p.drawLine(QPointF(4.8, 16.8), QPointF(9.6, 12.2));
    p.drawLine(QPointF(19.2, 16.8), QPointF(14.4, 12.2));
    p.setPen(Qt::NoPen);
}

void houses(QPainter &p, const QColor &c)
{
    // The small house stands behind, cut off by a rim of the badge colour.
    p.setBrush(QColor(255, 244, 230));
    p.drawPolygon(QPolygonF{{2.8, 12.2}, {7.8, 7.6}, {12.8, 12.2}});
    p.drawRect(QRectF(4, 12, 7.6, 7));
    p.setBrush(c.darker(115));
    p.drawRect(QRectF(5.6, 14, 2.2, 2.2));
    // This pen is the rim that cuts the front house off from the one behind, so it uses the plain
    // badge colour and the front house must be drawn second.
    p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::white);
    QPainterPath big;
    big.moveTo(9, 11);
    big.lineTo(15, 5);
    big.lineTo(21, 11);
    // The eaves reach 1.4 units beyond the walls on either side.
    big.lineTo(19.6, 11);
    big.lineTo(19.6, 19.5);
    big.lineTo(10.4, 19.5);
    big.lineTo(10.4, 11);
    big.closeSubpath();
    p.drawPath(big);
    p.setPen(Qt::NoPen);
    p.setBrush(c.darker(115));
    p.drawRect(QRectF(13.8, 14.2, 2.6, 5.3)); // door
}

void mine(QPainter &p, const QColor &c)
{
    // Crossed pickaxe and shovel, each rimmed in the badge colour so that
    // the crossing stays readable at 24 pixels.
    p.setPen(QPen(c, 1.1));
    p.setBrush(Qt::white);
    // Each tool is drawn lying along the x axis around the origin, then moved to the centre and
    // turned. Saving and restoring keeps the second rotation from adding to the first.
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    QPainterPath pick;
    pick.addRoundedRect(QRectF(-9.6, -1.2, 15.0, 2.4), 1.0, 1.0);
    QPainterPath head;
    head.moveTo(3.0, -8.8);
    // Two curves between the same end points form a crescent. Halfway along they lie at x = 6.9
    // and 4.4, so the handle, which ends at 5.4, stops inside the head.
    head.quadTo(10.8, 0, 3.0, 8.8);
    head.quadTo(5.8, 0, 3.0, -8.8);
    // Uniting the shapes first makes the pen follow the outer contour only; drawn separately, the
    // rim would also cut across the joint.
    p.drawPath(pick.united(head));
    p.restore();
    p.save();
    p.translate(12, 12);
    p.rotate(45);
    QPainterPath shovel;
    shovel.addRoundedRect(QRectF(-8.6, -1.2, 12.0, 2.4), 1.0, 1.0);
    shovel.addRoundedRect(QRectF(-10.2, -2.8, 2.4, 5.6), 0.9, 0.9);
    QPainterPath blade;
    blade.moveTo(2.2, -3.3);
    blade.lineTo(6.4, -3.3);
    blade.quadTo(10.6, 0, 6.4, 3.3);
    blade.lineTo(2.2, 3.3);
    blade.closeSubpath();
    p.drawPath(shovel.united(blade));
    p.restore();
    p.setPen(Qt::NoPen);
}

void market(QPainter &p, const QColor &c)
{
    p.setPen(QPen(Qt::white, 1.7, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath handle;
    handle.moveTo(8.8, 10.5);
    handle.cubicTo(8.8, 4.0, 15.2, 4.0, 15.2, 10.5);
    // The ends of the handle reach down to 10.5, below the bag's top edge at 8.6, so the bag
    // painted next covers them.
    p.drawPath(handle);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath bag;
    bag.moveTo(5.4, 8.6);
    bag.lineTo(18.6, 8.6);
    bag.lineTo(19.8, 19.2);
    bag.quadTo(19.9, 20, 19.0, 20);
    bag.lineTo(5.0, 20);
    bag.quadTo(4.1, 20, 4.2, 19.2);
    bag.closeSubpath();
    p.drawPath(bag);
    p.setBrush(c.darker(110));
    // The eyelets sit at the same x as the ends of the handle, which therefore seems to pass
    // through them.
    p.drawEllipse(QPointF(8.8, 11.4), 0.95, 0.95);
    p.drawEllipse(QPointF(15.2, 11.4), 0.95, 0.95);
}

// Ties a key to its badge colour and to the function that draws its symbol. A new category needs
// one such entry and one function.
struct Category
{
    const char *key;
    QColor colour;
    void (*symbol)(QPainter &, const QColor &);
};

// The order of the entries is also the order of categoryKeys().
const Category kCategories[] = {
    {"usrHotel", {124, 64, 164}, hotel},       {"usrFactory", {84, 98, 118}, factory},
    {"usrGov", {198, 40, 40}, government},     {"usrShool", {30, 106, 200}, school},
    {"usrHospital", {214, 28, 36}, hospital},  {"usrBank", {196, 142, 16}, bank},
    {"usrPost", {0, 122, 66}, post},           {"usrHouse", {226, 118, 30}, houses},
    {"usrMine", {122, 80, 44}, mine},          {"usrMarket", {214, 48, 120}, market},
};

} // namespace

const QStringList &Pictograms::categoryKeys()
{
    // Built from the table on the first call and kept until the program ends, so the returned
    // reference stays valid.
    static const QStringList keys = [] {
        QStringList k;
        for (const Category &c : kCategories)
            k << QString::fromLatin1(c.key);
        return k;
    }();
    return keys;
}

// An unknown key returns a fully transparent image of the requested size, not a null one, so
// callers cannot detect it with isNull().
QImage Pictograms::category(const QString &key, int size)
{
    QImage image = canvas(size);
    for (const Category &c : kCategories) {
        // Keys must match exactly, including case.
        if (key != QLatin1String(c.key))
            continue;
        QPainter p(&image);
        prepare(p, size, 24);
        // The hospital keeps the red cross on white, as on every hospital sign.
        if (key == QLatin1String("usrHospital"))
            badge(p, QColor(250, 250, 250), c.colour);
        else
            badge(p, c.colour);
        c.symbol(p, c.colour);
    }
    return image;
}

QImage Pictograms::defaultPin(int size)
{
    QImage image = canvas(size);
    QPainter p(&image);
    prepare(p, size, 24);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawEllipse(QPointF(12, 21.8), 4.2, 1.3);
    QPainterPath pin;
    pin.moveTo(12, 22);
    pin.cubicTo(10.5, 17.5, 5, 14.5, 5, 9);
    // Starts at the left end of the circle, where the first curve stops, and runs clockwise over
    // the top to (19, 9); a positive sweep would go round below.
    pin.arcTo(QRectF(5, 2, 14, 14), 180, -180);
    pin.cubicTo(19, 14.5, 13.5, 17.5, 12, 22);
    pin.closeSubpath();
    p.setPen(QPen(Qt::white, 2.0));
    // The outline is drawn twice. The wide white pen reaches 1 unit outwards and the dark one
    // after it 0.45, so a white halo of 0.55 remains around the pin.
    p.drawPath(pin);
    QLinearGradient g(5, 2, 19, 20);
    g.setColorAt(0, QColor(128, 146, 170));
    g.setColorAt(1, QColor(70, 84, 106));
    p.setPen(QPen(QColor(44, 52, 66), 0.9));
    p.setBrush(g);
    p.drawPath(pin);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 9), 2.8, 2.8);
    return image;
}

QImage Pictograms::listItem(int size)
{
    QImage image = canvas(size);
    QPainter p(&image);
    prepare(p, size, 16);
    p.setPen(QPen(QColor(36, 48, 70), 1.0));
    QLinearGradient g(3, 0, 13, 0);
    g.setColorAt(0, QColor(110, 142, 186));
    g.setColorAt(1, QColor(70, 100, 146));
    p.setBrush(g);
    // Half-unit coordinates centre the one-unit pen on whole grid cells, which keeps the outline
    // sharp at 16 pixels.
    p.drawRect(QRectF(3.5, 3.5, 9, 11));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(36, 48, 70));
    p.drawRect(QRectF(6, 1.5, 4, 2)); // roof housing
    p.setBrush(QColor(236, 242, 250));
    for (double y : {5.0, 8.0})
        for (double x : {5.0, 9.0})
            p.drawRect(QRectF(x, y, 2, 2));
    p.setBrush(QColor(250, 214, 96));
    p.drawRect(QRectF(7, 11, 2, 3.5)); // lit doorway
    return image;
}

QImage Pictograms::zoom(bool in, int size)
{
    QImage image = canvas(size);
    QPainter p(&image);
    prepare(p, size, 16);
    p.setPen(QPen(QColor(58, 50, 44), 2.6, Qt::SolidLine, Qt::RoundCap));
    // Drawn before the lens, whose rim then covers the handle's inner end.
    p.drawLine(QPointF(10.3, 10.3), QPointF(14.2, 14.2)); // handle
    QRadialGradient glass(QPointF(5.2, 5.0), 5.5);
    glass.setColorAt(0, QColor(250, 253, 255));
    glass.setColorAt(1, QColor(176, 208, 236));
    p.setPen(QPen(QColor(34, 46, 70), 1.3));
    p.setBrush(glass);
    p.drawEllipse(QPointF(6.5, 6.5), 4.9, 4.9);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 60, 130));
    p.drawRect(QRectF(4, 6, 5, 1));
    // The horizontal bar alone is the minus sign; zooming in adds the upright one, crossing it at
    // (6.5, 6.5), the centre of the lens.
    if (in)
        p.drawRect(QRectF(6, 4, 1, 5));
    return image;
}
