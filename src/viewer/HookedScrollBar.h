#pragma once
// A scroll bar that asks its parent window for the brush to paint its track
// with before each paint, as the platform's scroll bars do. A parent that
// answers 0 (or no parent window at all) leaves the style's own look.

#include <QScrollBar>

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
};
