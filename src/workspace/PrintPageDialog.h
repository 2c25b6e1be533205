#pragma once
// The page of a PDF of the map, chosen before the file name: the paper
// (A4 or A3), portrait or landscape, and whether a north arrow and (on a
// georeferenced map) a grid of longitude and latitude are drawn.

#include <QDialog>
#include <QPageLayout>
#include <QPageSize>

class QCheckBox;
class QComboBox;

struct PrintOptions
{
    QPageSize::PageSizeId paper = QPageSize::A4;
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    bool northArrow = false;
    bool grid = false; // 经纬网: lines of longitude and latitude, on a georeferenced map
};

class PrintPageDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PrintPageDialog(QWidget *owner = nullptr);

    PrintOptions options() const;

    QComboBox *paper() const { return m_paper; }
    QComboBox *orientation() const { return m_orientation; }
    QCheckBox *northArrow() const { return m_northArrow; }
    QCheckBox *grid() const { return m_grid; }

private:
    QComboBox *m_paper;
    QComboBox *m_orientation;
    QCheckBox *m_northArrow;
    QCheckBox *m_grid;
};
