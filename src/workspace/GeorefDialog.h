#pragma once
// 地图配准…: the clerk clicks points on the map picture (the left side; the
// wheel zooms, a drag moves it) and types each one's coordinates in the
// table: longitude/latitude in degrees, or easting/northing in metres of a
// projected system, by the EPSG code of 控制点坐标系. Points also come from
// a world file beside the picture, a GeoTIFF's own georeference or a QGIS
// .points file. The table shows each point's residual in metres, the
// dialog the RMS, the projected system the fit is made in and which
// transformation fits; a point can be switched off.

#include "geo/Georeference.h"

#include <QDialog>
#include <QImage>
#include <optional>

class QComboBox;
class QGraphicsScene;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class PointPicker;

class GeorefDialog : public QDialog
{
    Q_OBJECT
public:
    // The table's columns.
    enum Column { Enabled, PixelX, PixelY, First, Second, Residual, ColumnCount };

    // `picture` as the map shows it, its corner at `originTwips` on the
    // map, its file (where a world file is looked for; may be empty);
    // `current` the map's georeference to start from.
    GeorefDialog(const QImage &picture, const QPointF &originTwips, const QString &picturePath,
                 const std::optional<geo::Georeference> &current, QWidget *owner);
    ~GeorefDialog() override;

    // What the dialog made, once the clerk pressed 确定.
    std::optional<geo::Georeference> georeference() const { return m_result; }

    // A point clicked on the picture (pixels), its coordinates to be typed.
    void addPoint(const QPointF &pixel);
    // A point with its coordinates in the input system.
    void addPoint(const QPointF &pixel, const QPointF &coordinates, bool enabled = true);
    void clearPoints();
    // The points of a world file, GeoTIFF or .points file.
    bool loadPointsFrom(const QString &path);

    QTableWidget *table() const { return m_table; }
    QLineEdit *inputCrs() const { return m_inputCrs; }
    QComboBox *displayCrs() const { return m_displayCrs; }
    QComboBox *method() const { return m_method; }
    QLabel *fitLabel() const { return m_fitLabel; }
    QLabel *rmsLabel() const { return m_rmsLabel; }
    QLabel *adviceLabel() const { return m_advice; }
    QPushButton *okButton() const { return m_ok; }

    void accept() override;

private:
    void recompute();
    void setInputEpsg(int epsg);
    void loadWorldFile();
    void loadPointsFile();
    std::optional<geo::Georeference> build(QString *why) const;
    void showResiduals(const std::vector<double> &residuals);
    void redrawMarks();

    QImage m_picture;
    QPointF m_origin;
    QString m_picturePath;
    QGraphicsScene *m_scene;
    PointPicker *m_picker;
    QTableWidget *m_table;
    QLineEdit *m_inputCrs;
    QLabel *m_inputName;
    QComboBox *m_displayCrs;
    QComboBox *m_method;
    QLabel *m_fitLabel;
    QLabel *m_rmsLabel;
    QLabel *m_advice;
    QPushButton *m_ok;
    bool m_updating = false;
    std::optional<geo::Georeference> m_result;
};
