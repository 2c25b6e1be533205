#include "HookedScrollBar.h"

#include "viewer/MessageWindow.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

HookedScrollBar::HookedScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent)
{
}

qintptr HookedScrollBar::askParentForBrush() const
{
    MessageWindow *parentWindow = MessageWindow::owning(parentWidget());
    return parentWindow ? parentWindow->sendMessage(WM_CTLCOLORSCROLLBAR) : 0;
}

void HookedScrollBar::paintEvent(QPaintEvent *event)
{
    const qintptr answer = askParentForBrush();
    if (answer == 0) {
        QScrollBar::paintEvent(event);
        return;
    }
    // The parent's brush fills the track; the arrows and the thumb keep
    // the style's look on top of it.
    const auto *brush = reinterpret_cast<const QBrush *>(answer);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine | QStyle::SC_ScrollBarSlider;
    QPainter painter(this);
    painter.fillRect(rect(), *brush);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
}
