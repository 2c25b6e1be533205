/*
 * Answers a metric query by its index: both scroll-bar indexes share one live reading of the
 * style, while frames and borders are fixed numbers.
 */
#include "SystemMetrics.h"

#include <QApplication>
#include <QStyle>

namespace platform {
namespace {
constexpr int kDialogFrame = 3;
constexpr int kBorder = 1;
// Used when there is no application style to ask.
constexpr int kThumbWithoutStyle = 17;

int scrollBarExtent()
{
    if (QStyle *style = QApplication::style())
        return style->pixelMetric(QStyle::PM_ScrollBarExtent);
    return kThumbWithoutStyle;
}
} // namespace

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXHTHUMB:
    case SM_CYVTHUMB:
        return scrollBarExtent();
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return kDialogFrame;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return kBorder;
    default:
        return 0;
    }
}

} // namespace platform
