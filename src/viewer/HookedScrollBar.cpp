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

HookedScrollBar::Look HookedScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            sliderPosition() == minimum(), sliderPosition() == maximum()};
}

void HookedScrollBar::sliderChange(SliderChange change)
{
    if (change == SliderOrientationChange || !m_painted) {
        QScrollBar::sliderChange(change);
        return;
    }
    // One step of the picture control sets range and position several
    // times; whether the look changed is decided once, when the step is over
    // and before the window repaints.
    if (m_lookCheckQueued)
        return;
    m_lookCheckQueued = true;
    QMetaObject::invokeMethod(this, &HookedScrollBar::repaintChangedLook, Qt::QueuedConnection);
}

void HookedScrollBar::repaintChangedLook()
{
    m_lookCheckQueued = false;
    const Look now = look();
    if (m_painted && *m_painted == now)
        return;
    if (!m_painted || m_painted->atMinimum != now.atMinimum || m_painted->atMaximum != now.atMaximum) {
        update();
        return;
    }
    // Only the thumb moved or changed length: the track and the arrows
    // around it look as they did. A little more than the thumb is drawn,
    // for styles that draw its edge just outside it.
    constexpr int margin = 4;
    update(m_painted->thumb.united(now.thumb).adjusted(-margin, -margin, margin, margin));
}

void HookedScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = look();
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
