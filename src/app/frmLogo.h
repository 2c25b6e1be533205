#pragma once
// The splash: the application title and version on a borderless window.
// One second after it loads its timer locates the database and opens it
// (openProgramDatabase), then closes the splash and shows the main window;
// a click before that ends the program. While the opening waits for
// another program's lock on the file the splash says so.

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
    // A line under the version (empty: none), such as the wait for a lock.
    void showWait(const QString &text);
    QLabel *waitLabel() const { return m_wait; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void Timer1_Timer();

    std::function<void()> m_showMainWindow;
    QLabel *m_label1;
    QLabel *m_label2;
    QLabel *m_wait;
    QTimer m_timer1;
    bool m_sequenceStarted = false;
};
