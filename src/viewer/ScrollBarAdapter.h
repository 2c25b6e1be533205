#pragma once
// The picture control's view of a scroll bar: a minimum, a maximum and a
// position, each a 16-bit signed value, with the maximum allowed below the
// minimum (the control's ranges run from 0 down to a negative maximum).
// Qt's bar needs minimum <= maximum, so it is driven with the distance from
// the minimum instead; the thumb still sits at the minimum's end when the
// position equals the minimum.
//
// A minimum, maximum or position that cannot be held (outside 16 bits, or
// a position outside the range) is not applied: the bar keeps what it had
// and the setter returns false.

#include <QObject>

class QScrollBar;
class QWidget;

class ScrollBarAdapter : public QObject
{
    Q_OBJECT
public:
    // Makes the Qt bar as a child of `parent`.
    ScrollBarAdapter(Qt::Orientation orientation, QWidget *parent);

    QScrollBar *bar() const { return m_bar; }

    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    int position() const { return m_pos; }
    bool setMinimum(qint64 value);
    bool setMaximum(qint64 value);
    bool setPosition(qint64 value);

    static bool fitsSixteenBits(qint64 value) { return value >= -32768 && value <= 32767; }

Q_SIGNALS:
    // The position has changed: set here, an arrow or the track clicked, a
    // key pressed on the bar, or the thumb released after a drag.
    void positionChanged(int position);
    // The thumb is being dragged; the position changes only on release.
    void thumbMoved(int position);

private:
    bool inRange(qint64 value) const;
    int toBarValue(int position) const;
    int fromBarValue(int barValue) const;
    void updateBar();
    void onBarValueChanged(int barValue);
    void applyPosition(int position);

    QScrollBar *m_bar;
    int m_min = 0;
    int m_max = 32767;
    int m_pos = 0;
};
