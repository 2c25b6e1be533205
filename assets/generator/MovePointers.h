#pragma once
// The picture viewer's two four-way move pointers, 32 x 32 with the hot
// spot at (8, 7). They are set pixel by pixel, black with a one-pixel white
// outline like the system's own monochrome pointers; anything else is
// transparent. The cross is centred on the hot spot, so the arms fit
// between the image's top-left corner and about (16, 15).

#include <QImage>
#include <QPoint>

class MovePointers
{
public:
    static constexpr QPoint kHotSpot{8, 7};

    // Resource 101: the smaller arrow, shown while a drag is in progress.
    static QImage dragging();
    // Resource 102: the larger arrow, shown while drag mode waits.
    static QImage ready();

private:
    // Tips at x = left and right, y = top and bottom; a one-pixel shaft;
    // heads headLength pixels long and 2 * headHalf + 1 wide at the base.
    static QImage cross(int left, int right, int top, int bottom, int headLength, int headHalf);
};
