#include "GeoStatus.h"

#include "geo/Proj.h"

#include <QGraphicsView>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStatusBar>

GeoStatus::GeoStatus(QMainWindow *window, QGraphicsView *view)
    : QObject(window), m_window(window), m_view(view), m_label(new QLabel(window))
{
    m_label->setObjectName(QStringLiteral("lblCoordinates"));
    // Hidden until the status bar holds it: a loose child would lie over
    // the window's corner and take its clicks.
    m_label->hide();
    m_view->viewport()->installEventFilter(this);
}

GeoStatus::~GeoStatus() = default;

void GeoStatus::setGeoreference(const std::optional<geo::Georeference> &g)
{
    m_frame.reset();
    if (g) {
        auto frame = std::make_unique<geo::GeoFrame>(*g);
        if (frame->isValid()) {
            m_frame = std::move(frame);
            m_fitName = geo::crsName(g->fitEpsg);
        }
    }
    // The status bar is there only for a georeferenced map: the window
    // keeps its specified look otherwise.
    if (m_frame) {
        // Moves without a button reach the map only while it tracks them.
        m_view->viewport()->setMouseTracking(true);
        m_window->statusBar()->addWidget(m_label, 1);
        m_label->show();
        m_window->statusBar()->show();
    } else {
        m_label->hide();
        if (m_window->findChild<QStatusBar *>())
            m_window->statusBar()->hide();
    }
    m_label->clear();
}

QString GeoStatus::textAt(const QPointF &scenePixels) const
{
    if (!m_frame)
        return {};
    const QPointF twips = scenePixels * geo::kTwipsPerPixel;
    const auto lonLat = m_frame->lonLatOfTwips(twips);
    const auto en = m_frame->projectedOfTwips(twips);
    if (!lonLat || !en)
        return {};
    return QStringLiteral("经度 %1°  纬度 %2°    X %3  Y %4 米 (%5)")
        .arg(lonLat->x(), 0, 'f', 6)
        .arg(lonLat->y(), 0, 'f', 6)
        .arg(en->x(), 0, 'f', 2)
        .arg(en->y(), 0, 'f', 2)
        .arg(m_fitName);
}

void GeoStatus::pointerAt(const QPointF &scenePixels)
{
    if (m_frame)
        m_label->setText(textAt(scenePixels));
}

bool GeoStatus::eventFilter(QObject *watched, QEvent *event)
{
    if (m_frame && event->type() == QEvent::MouseMove)
        pointerAt(m_view->viewportTransform().inverted().map(static_cast<QMouseEvent *>(event)->position()));
    return QObject::eventFilter(watched, event);
}
