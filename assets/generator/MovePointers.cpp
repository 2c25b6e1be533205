/*
 * Both pointers come from cross(), which marks the black pixels in a grid, arm by arm, and then
 * derives the image and its white outline from that grid. The image does not carry the hot spot,
 * so whoever makes a cursor from it has to pass kHotSpot along.
 */
#include "MovePointers.h"

#include <array>
#include <algorithm>
#include <cstdlib>

QImage MovePointers::dragging() { return cross(3, 13, 2, 12, 2, 1); }

// Tips at 1 leave column 0 and row 0 free for the outline.
QImage MovePointers::ready() { return cross(1, 15, 1, 13, 4, 2); }

QImage MovePointers::cross(int left, int right, int top, int bottom, int headLength, int headHalf)
{
    constexpr int n = 32;
    std::array<std::array<bool, n>, n> black{};
    const int cx = kHotSpot.x(), cy = kHotSpot.y();
    auto set = [&](int x, int y) {
        if (x >= 0 && x < n && y >= 0 && y < n)
            black[y][x] = true;
    };
    // Each arm: a head that widens by one pixel per step back from its tip,
    // then a shaft to the centre.
    auto arm = [&](int tip, int centre, bool horizontal) {
        const int dir = tip > centre ? 1 : -1;
        for (int along = centre; along != tip + dir; along += dir) {
            const int fromTip = std::abs(tip - along);
            // With headLength 4 and headHalf 2 the widths from the tip inwards are 1, 3, 5, 5,
            // then 1 for the shaft.
            const int half = fromTip < headLength ? std::min(fromTip, headHalf) : 0;
            for (int across = -half; across <= half; ++across) {
                if (horizontal)
                    set(along, cy + across);
                else
                    set(cx + across, along);
            }
        }
    };
    arm(left, cx, true);
    arm(right, cx, true);
    arm(top, cy, false);
    arm(bottom, cy, false);

    QImage image(n, n, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (black[y][x]) {
                image.setPixel(x, y, qRgba(0, 0, 0, 255));
                continue;
            }
            // The outline touches the black sideways only, which keeps the
            // notches between the arrow heads open.
            bool touches = false;
            // Neighbours are looked up in the grid, not in the image, so white pixels already set
            // cannot make the outline grow.
            for (const QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)}) {
                const int xx = x + d.x(), yy = y + d.y();
                touches = touches || (xx >= 0 && xx < n && yy >= 0 && yy < n && black[yy][xx]);
            }
            if (touches)
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
        }
    return image;
}
