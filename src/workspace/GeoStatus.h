#pragma once
// The pointer's place on the earth in the main window's status bar, once
// the map is georeferenced: longitude and latitude in the display system,
// and the easting and northing of the projected system the fit was made
// in. The bar shows only while the map has a georeference.

#include "geo/Georeference.h"

#include <QObject>
#include <QPointF>
#include <memory>
#include <optional>

class QGraphicsView;
class QLabel;
class QMainWindow;

class GeoStatus : public QObject
{
    Q_OBJECT
public:
    GeoStatus(QMainWindow *window, QGraphicsView *view);
    ~GeoStatus() override;

    // The map's georeference changed (or was read): nullopt for none.
    void setGeoreference(const std::optional<geo::Georeference> &g);
    const geo::GeoFrame *frame() const { return m_frame.get(); }

    // What a pointer over `scenePixels` shows; empty where the map has no
    // georeference.
    QString textAt(const QPointF &scenePixels) const;
    // The pointer moved there: the label says it.
    void pointerAt(const QPointF &scenePixels);
    QLabel *label() const { return m_label; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMainWindow *m_window;
    QGraphicsView *m_view;
    QLabel *m_label;
    std::unique_ptr<geo::GeoFrame> m_frame;
    QString m_fitName;
};
