#pragma once
// Window geometry is kept in twips (1/1440 inch); widgets measure in
// device-independent pixels. The conversion lives here and nowhere else.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>
#include <cmath>

namespace platform {

inline constexpr double kTwipsPerPixel = 15.0;

inline int twipsToPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }
inline double pixelsToTwips(double pixels) { return pixels * kTwipsPerPixel; }

inline QSize twipsToPixels(double widthTwips, double heightTwips)
{
    return {twipsToPixels(widthTwips), twipsToPixels(heightTwips)};
}
inline QRect twipsRect(double left, double top, double width, double height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}
inline QRect twipsRect(const QRectF &twips) { return twipsRect(twips.x(), twips.y(), twips.width(), twips.height()); }
inline QPoint twipsPoint(double left, double top) { return {twipsToPixels(left), twipsToPixels(top)}; }

} // namespace platform
