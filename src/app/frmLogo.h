#pragma once
// The splash: the application title and version on a borderless window.
// One second after it loads its timer locates the database, closes the
// splash and shows the main window; a click before that ends the program.

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

class frmLogo : public QWidget
{
    Q_OBJECT
public:
    // `showMainWindow` creates and shows the main window.
    explicit frmLogo(std::function<void()> showMainWindow, QWidget *parent = nullptr);

    QLabel *Label1() const { return m_label1; }
    QLabel *Label2() const { return m_label2; }
    QTimer *Timer1() { return &m_timer1; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void Timer1_Timer();

    std::function<void()> m_showMainWindow;
    QLabel *m_label1;
    QLabel *m_label2;
    QTimer m_timer1;
    bool m_sequenceStarted = false;
};
