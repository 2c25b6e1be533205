#pragma once
// The map viewer window "视图查看": the map snapshot in a zoomable picture
// control, a zoom display, zoom buttons, check boxes for the floating zoom
// toolbar and for drag mode, and a hidden log of the control's events.
//
// The window loads the snapshot file (~temp.jpg in the program's folder)
// once, while it is made; showing it again while open only brings it
// forward (the main window shows it through the "exists once" registry).
// It is an ordinary top-level window; it keeps nothing when closed.

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class SuperPicCtl;

class frmTest : public QWidget
{
    Q_OBJECT
public:
    explicit frmTest(QWidget *parent = nullptr);
    ~frmTest() override;

    // The snapshot file the window loads.
    static QString snapshotPath();

    SuperPicCtl *pictureControl() const { return m_SuperPicCtl1; }

    // The zoom steps of "+" and "-" (and of the floating toolbar): 10
    // percentage points, between 10 and 1000 percent.
    void zoomInStep();
    void zoomOutStep();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void Form_Load();
    void placeControls();
    void AddEvent(const QString &line);
    void TrimEventLog();
    void connectEventLog();
    void SuperPicCtl1_ZoomChanged(int ZoomPercent);

    QLineEdit *m_txtZoomLevel;
    QPushButton *m_cmdIn;
    QPushButton *m_cmdOut;
    QCheckBox *m_chkPanMode;
    QCheckBox *m_chkUseQuickBar;
    SuperPicCtl *m_SuperPicCtl1;
    QListWidget *m_lstEvents;
};
