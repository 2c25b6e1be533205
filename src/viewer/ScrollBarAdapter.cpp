/*
 * Maps a 16-bit range that may run downwards onto a Qt scroll bar and back. The bar holds the
 * distance from m_min, so with a minimum of 0 and a maximum of -422, position -211 is bar value
 * 211. The setters update the bar with its signals blocked and report through applyPosition, while
 * the user's input arrives in onBarValueChanged; both emit positionChanged only when the position
 * differs.
 */
#include "ScrollBarAdapter.h"

#include "viewer/HookedScrollBar.h"

#include <QSignalBlocker>
#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kArrowStep = 5;
constexpr int kPageStep = 20;
} // namespace

ScrollBarAdapter::ScrollBarAdapter(Qt::Orientation orientation, QWidget *parent)
    : QObject(parent), m_bar(new HookedScrollBar(orientation, parent))
{
    m_bar->setSingleStep(kArrowStep);
    m_bar->setPageStep(kPageStep);
    // The view follows the thumb only when it is let go.
    m_bar->setTracking(false);
    updateBar();
    connect(m_bar, &QScrollBar::valueChanged, this, &ScrollBarAdapter::onBarValueChanged);
    connect(m_bar, &QScrollBar::sliderMoved, this, [this](int barValue) { Q_EMIT thumbMoved(fromBarValue(barValue)); });
}

bool ScrollBarAdapter::inRange(qint64 value) const
{
    return value >= std::min(m_min, m_max) && value <= std::max(m_min, m_max);
}

int ScrollBarAdapter::toBarValue(int position) const
{
    return std::abs(position - m_min);
}

int ScrollBarAdapter::fromBarValue(int barValue) const
{
    return m_max >= m_min ? m_min + barValue : m_min - barValue;
}

void ScrollBarAdapter::updateBar()
{
    // Without the blocker, setRange and setValue could emit valueChanged, and onBarValueChanged
    // would take it for the user's doing.
    const QSignalBlocker blocker(m_bar);
    m_bar->setRange(0, std::abs(m_max - m_min));
    m_bar->setValue(toBarValue(m_pos));
}

bool ScrollBarAdapter::setMinimum(qint64 value)
{
    if (!fitsSixteenBits(value))
        return false;
    m_min = int(value);
    const int kept = std::clamp(m_pos, std::min(m_min, m_max), std::max(m_min, m_max));
    updateBar();
    applyPosition(kept);
    return true;
}

bool ScrollBarAdapter::setMaximum(qint64 value)
{
    if (!fitsSixteenBits(value))
        return false;
    m_max = int(value);
    // A position left outside the new range moves to the nearer end: at -400, a maximum changed to
    // -300 gives -300, and applyPosition reports it.
    const int kept = std::clamp(m_pos, std::min(m_min, m_max), std::max(m_min, m_max));
    updateBar();
    applyPosition(kept);
    return true;
}

bool ScrollBarAdapter::setPosition(qint64 value)
{
    if (!fitsSixteenBits(value) || !inRange(value))
        return false;
    applyPosition(int(value));
    return true;
}

void ScrollBarAdapter::applyPosition(int position)
{
    if (position == m_pos) {
        updateBar();
        return;
    }
    m_pos = position;
    updateBar();
    Q_EMIT positionChanged(m_pos);
}

void ScrollBarAdapter::onBarValueChanged(int barValue)
{
    const int position = fromBarValue(barValue);
    if (position == m_pos)
        return;
    m_pos = position;
    Q_EMIT positionChanged(m_pos);
}
