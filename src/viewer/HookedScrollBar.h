#pragma once
// A scroll bar that asks its parent window for the brush to paint its track
// with before each paint, as the platform's scroll bars do. A parent that
// answers 0 (or no parent window at all) leaves the style's own look.
//
// A change of range or position repaints only what it changed, once the
// change is over: nothing when the thumb stays on the same pixels, only
// the thumb's old and new place when it moved and neither end of the
// range was newly reached or left. A zoom step puts the thumb back in the
// middle, a scroll step at high zoom moves it by a pixel or none, and
// repainting both bars whole costs about as much as drawing the picture.

#include <QRect>
#include <QScrollBar>
#include <optional>

class HookedScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit HookedScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // The answer of the parent window to the colour request: a const QBrush *
    // owned by the parent, or 0.
    qintptr askParentForBrush() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void sliderChange(SliderChange change) override;

private:
    // What range and position decide of the bar's look.
    struct Look
    {
        QRect thumb;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &) const = default;
    };
    Look look() const;
    void repaintChangedLook();

    std::optional<Look> m_painted;
    bool m_lookCheckQueued = false;
};
