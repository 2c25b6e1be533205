#pragma once
// The map on one printed page, for the print preview and the PDF: the map
// as the screen shows it, the map's name and the date over it, a legend of
// the categories on it with their icons and how many items each has there,
// a scale bar of a round length in metres, and a north arrow when asked.
//
// A MapPrint is taken from the main window when a command starts: the
// title, the scale and the legend then. The map itself is drawn from the
// window's view each time the page is painted, so the page shows what the
// view shows (its zoom, what it draws) in the part of the view where the
// satellite picture lies; the legend counts the items shown there.

#include "workspace/PrintPageDialog.h"

#include <QDate>
#include <QList>
#include <QPageLayout>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <optional>

namespace geo {
class GeoFrame;
}
class QGraphicsView;
class QPainter;
class frmMain;

class MapPrint
{
public:
    struct LegendEntry
    {
        QString caption; // the category's
        QPixmap icon;
        int count = 0; // its items in the printed part of the map
    };
    // Where the parts of the page go, in millimetres from the page's
    // top-left corner.
    struct Layout
    {
        QRectF title;
        QRectF date;
        QRectF map;
        QRectF legend;
        QRectF scale; // the scale bar with its labels, or the note that there is none
        QRectF northArrow;
    };
    // A bar of a round length: 1, 2 or 5 times a power of ten metres.
    struct ScaleBar
    {
        double metres = 0;
        double length = 0; // on the page, millimetres
    };

    explicit MapPrint(const frmMain &window, const QDate &date = QDate::currentDate());

    QString title() const { return m_title; }
    QString dateText() const;
    QString scaleText() const { return m_scale; }
    const QList<LegendEntry> &legend() const { return m_legend; }
    // The printed part of the view, in its viewport's pixels.
    QRect source() const { return m_source; }

    // The page of a PDF: paper, orientation, margins of 10 mm.
    static QPageLayout pageLayout(const PrintOptions &options);
    Layout layout(const QPageLayout &page) const;
    // Metres on the ground for a millimetre of the map on the page: from
    // the georeference at the printed part's centre, else from the map
    // scale; none when the map scale gives no positive factor.
    std::optional<double> metresPerMillimetre(const Layout &layout) const;
    // The page's true ratio, "约1:37,800" (paper to ground).
    std::optional<QString> ratioText(const Layout &layout) const;
    // Where true north points on the printed map: degrees clockwise from
    // the page's up (0 without a georeference).
    double northAngle() const { return m_northAngle; }
    bool georeferenced() const { return m_frame != nullptr; }
    // The bar for that many metres a millimetre, the longest round length
    // no longer than `maxLength` millimetres; none for a factor that is not
    // a positive finite number.
    static std::optional<ScaleBar> scaleBarFor(double metresPerMm, double maxLength);
    // The bar's label: "500 米".
    static QString metresText(double metres);

    // Paints the page on a painter whose origin is the top-left corner of
    // the page's printable part (a printer's or a PDF writer's).
    // `grid`: lines of longitude and latitude with their labels (经纬网),
    // on a georeferenced map.
    void paint(QPainter *painter, const QPageLayout &page, int resolution, bool northArrow, bool grid = false) const;
    // Writes the page as a PDF file; an existing file is replaced only by
    // a complete one. False with the reason.
    bool writePdf(const QString &path, const PrintOptions &options, QString *error) const;

    // "打印预览…": the page in Qt's print preview, which sets up the page
    // and prints; a check box in its tool bar adds the north arrow.
    static void preview(frmMain *window);
    // "导出PDF…": the page chosen in PrintPageDialog, then the file name.
    static void exportPdf(frmMain *window);

private:
    void paintLegend(QPainter *painter, const QRectF &at, double dotsPerMm) const;
    void paintScale(QPainter *painter, const QRectF &at, const Layout &layout, double dotsPerMm) const;
    void paintNorthArrow(QPainter *painter, const QRectF &at, double dotsPerMm) const;
    void paintGrid(QPainter *painter, const Layout &layout, const QPointF &origin, double dotsPerMm) const;

    QGraphicsView *m_view;
    QRect m_source;
    double m_twipsAcross = 0; // the printed part's width on the map
    QString m_title;
    QDate m_date;
    QString m_scale;
    QList<LegendEntry> m_legend;
    const geo::GeoFrame *m_frame = nullptr; // the main window's, while it lives
    QRectF m_shown;                         // the printed part, scene pixels
    double m_northAngle = 0;
};
