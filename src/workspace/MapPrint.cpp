#include "MapPrint.h"

#include "app/MapScale.h"
#include "app/modIni.h"
#include "data/Catalogue.h"
#include "map/MapModel.h"
#include "mapitem/usrItem.h"
#include "platform/AppInfo.h"
#include "platform/Prompt.h"
#include "platform/Twips.h"
#include "workspace/MapItemsLayer.h"
#include "workspace/MapPicture.h"
#include "workspace/MapScene.h"
#include "workspace/MapView.h"
#include "workspace/frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QToolBar>
#include <array>
#include <cmath>

namespace {
// The page's parts, millimetres.
constexpr double kMargin = 10;
constexpr double kTitleHeight = 10;
constexpr double kDateHeight = 6;
constexpr double kHeaderHeight = 19; // title, date and the space under them
constexpr double kGap = 5;
constexpr double kLegendWidth = 50;
constexpr double kLegendHeading = 10;
constexpr double kLegendRow = 8;
constexpr double kScaleHeight = 14;
constexpr double kScaleGap = 3;
constexpr double kArrowWidth = 12;
constexpr double kArrowHeight = 20;
// The bar takes at most this part of the map's width, and at most 80 mm.
constexpr double kBarShare = 0.4;
constexpr double kBarMax = 80;

QFont pageFont(double points, bool bold = false)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

void drawText(QPainter *painter, const QRectF &at, const QFont &font, int flags, const QString &text)
{
    painter->setFont(font);
    painter->drawText(at, flags | Qt::TextSingleLine, text);
}

QString documentsFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : docs;
}
} // namespace

MapPrint::MapPrint(const frmMain &window, const QDate &date)
    : m_view(window.mapView()), m_title(window.picMap()->Label1()->text()), m_date(date),
      m_scale(modIni::ReadIniValue(QStringLiteral("scale"), QStringLiteral("1:100")))
{
    // The satellite picture as its box shows it (not the box's border, nor
    // the box's empty part when it is larger than the picture), as far as
    // it is in view.
    const MapPicture *picture = window.picMap();
    const QRectF inside(picture->contentsRect());
    const QRectF drawn = inside & QRectF(inside.topLeft(), picture->picture().deviceIndependentSize());
    // The palette column stays pinned to the window over a zoomed or
    // scrolled map: what lies under it is not in view.
    const QRect mapPart = m_view->viewport()->rect().adjusted(int(MapView::kPaletteWidth), 0, 0, 0);
    m_source = m_view->viewportTransform().mapRect(picture->mapRectToScene(drawn)).toAlignedRect() & mapPart;
    const QRectF shown = m_view->viewportTransform().inverted().mapRect(QRectF(m_source));
    m_twipsAcross = platform::pixelsToTwips(shown.width());

    std::array<int, data::kCategoryCount> counts{};
    const map::MapModel *model = window.mapModel();
    // The items as the map draws them: on a shown layer, in their pixels.
    if (!m_source.isEmpty()) {
        model->forEachItem([&](const map::MapItem &item) {
            if (model->isShown(item) && MapItemsLayer::pixels(item.rect).intersects(shown))
                ++counts[size_t(item.key.category)];
        });
    }
    for (int c = 0; c < data::kCategoryCount; ++c) {
        if (counts[size_t(c)] == 0)
            continue;
        const data::Category &category = data::categories()[size_t(c)];
        m_legend.append({category.caption, usrItem::categoryPicture(category.key), counts[size_t(c)]});
    }
}

QString MapPrint::dateText() const
{
    return m_date.toString(QStringLiteral("yyyy年M月d日"));
}

QPageLayout MapPrint::pageLayout(const PrintOptions &options)
{
    return QPageLayout(QPageSize(options.paper), options.orientation,
                       QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter);
}

MapPrint::Layout MapPrint::layout(const QPageLayout &page) const
{
    const QRectF content = page.paintRect(QPageLayout::Millimeter);
    Layout at;
    at.title = QRectF(content.left(), content.top(), content.width(), kTitleHeight);
    at.date = QRectF(content.left(), at.title.bottom(), content.width(), kDateHeight);

    // The map as large as the page allows, in the shape of the part of the
    // view it shows: the legend beside it or under its scale bar, whichever
    // leaves the map larger (beside on a landscape page, under on most
    // portrait ones). The map and what stands beside it are centred.
    const double top = content.top() + kHeaderHeight;
    const double below = content.bottom() - kScaleGap - kScaleHeight - top;
    const double legendHeight = kLegendHeading + kLegendRow * double(std::max<qsizetype>(1, m_legend.size())) + 2;
    const auto fit = [this](double width, double height) {
        const QSizeF room(std::max(0.0, width), std::max(0.0, height));
        return m_source.isEmpty() ? room : QSizeF(m_source.size()).scaled(room, Qt::KeepAspectRatio);
    };
    const QSizeF beside = fit(content.width() - kGap - kLegendWidth, below);
    const QSizeF under = fit(content.width(), below - kGap - legendHeight);
    const bool legendBeside = beside.width() >= under.width();
    const QSizeF map = legendBeside ? beside : under;
    const double left = content.left() + (content.width() - map.width() - (legendBeside ? kGap + kLegendWidth : 0)) / 2;
    at.map = QRectF(QPointF(left, top), map);
    at.scale = QRectF(left, at.map.bottom() + kScaleGap, std::max(map.width(), 60.0), kScaleHeight);
    at.legend = legendBeside ? QRectF(at.map.right() + kGap, top, kLegendWidth, legendHeight)
                             : QRectF(left, at.scale.bottom() + kGap, kLegendWidth, legendHeight);
    at.northArrow = QRectF(at.map.right() - 3 - kArrowWidth, at.map.top() + 3, kArrowWidth, kArrowHeight);
    return at;
}

std::optional<double> MapPrint::metresPerMillimetre(const Layout &layout) const
{
    const auto factor = app::scaleFactor(m_scale);
    if (!factor || *factor <= 0 || layout.map.width() <= 0)
        return std::nullopt;
    const double v = *factor * m_twipsAcross / layout.map.width();
    if (!std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v;
}

std::optional<MapPrint::ScaleBar> MapPrint::scaleBarFor(double metresPerMm, double maxLength)
{
    if (!std::isfinite(metresPerMm) || metresPerMm <= 0 || !(maxLength > 0))
        return std::nullopt;
    const double most = metresPerMm * maxLength;
    if (!std::isfinite(most) || most <= 0)
        return std::nullopt;
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    // A hair of slack, so that a length that fits exactly is not lost to
    // rounding in the logarithm.
    for (const double step : {5.0, 2.0, 1.0}) {
        const double metres = step * power;
        if (metres <= most * (1 + 1e-9))
            return ScaleBar{metres, metres / metresPerMm};
    }
    return ScaleBar{power / 10, power / 10 / metresPerMm};
}

QString MapPrint::metresText(double metres)
{
    return QString::number(metres, 'g', 15) + QStringLiteral(" 米");
}

void MapPrint::paint(QPainter *painter, const QPageLayout &page, int resolution, bool northArrow) const
{
    const Layout at = layout(page);
    const double dpm = resolution / 25.4;
    const QPointF origin = page.paintRect(QPageLayout::Millimeter).topLeft();
    const auto device = [&](const QRectF &mm) { return QRectF((mm.topLeft() - origin) * dpm, mm.size() * dpm); };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::black);
    drawText(painter, device(at.title), pageFont(18, true), Qt::AlignHCenter | Qt::AlignBottom, m_title);
    drawText(painter, device(at.date), pageFont(10), Qt::AlignHCenter | Qt::AlignVCenter, dateText());

    const QRectF map = device(at.map);
    if (!m_source.isEmpty()) {
        painter->save();
        m_view->render(painter, map, m_source, Qt::IgnoreAspectRatio);
        painter->restore();
    } else {
        drawText(painter, map, pageFont(10), Qt::AlignCenter, QStringLiteral("窗口中没有显示地图"));
    }
    painter->setPen(QPen(Qt::black, 0.3 * dpm));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(map);

    paintLegend(painter, device(at.legend), dpm);
    paintScale(painter, device(at.scale), at, dpm);

    if (northArrow) {
        const QRectF r = device(at.northArrow);
        painter->setPen(QPen(Qt::black, 0.25 * dpm));
        painter->setBrush(QColor(255, 255, 255, 220));
        painter->drawRoundedRect(r, 1.5 * dpm, 1.5 * dpm);
        painter->setPen(Qt::black);
        drawText(painter, QRectF(r.left(), r.top() + 0.5 * dpm, r.width(), 7 * dpm), pageFont(11, true),
                 Qt::AlignCenter, QStringLiteral("北"));
        const double cx = r.center().x();
        const QPointF tip(cx, r.top() + 8 * dpm);
        const QPointF notch(cx, r.bottom() - 5 * dpm);
        const QPointF leftFoot(cx - 3.5 * dpm, r.bottom() - 2 * dpm);
        const QPointF rightFoot(cx + 3.5 * dpm, r.bottom() - 2 * dpm);
        painter->setPen(QPen(Qt::black, 0.25 * dpm));
        painter->setBrush(Qt::black);
        painter->drawPolygon(QPolygonF({tip, leftFoot, notch}));
        painter->setBrush(Qt::white);
        painter->drawPolygon(QPolygonF({tip, notch, rightFoot}));
    }
    painter->restore();
}

void MapPrint::paintLegend(QPainter *painter, const QRectF &at, double dpm) const
{
    painter->setPen(QPen(Qt::black, 0.25 * dpm));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(at);
    const double inset = 2 * dpm;
    drawText(painter, QRectF(at.left() + inset, at.top(), at.width() - 2 * inset, kLegendHeading * dpm),
             pageFont(12, true), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("图例"));
    const QFont font = pageFont(10);
    double y = at.top() + kLegendHeading * dpm;
    if (m_legend.isEmpty()) {
        drawText(painter, QRectF(at.left() + inset, y, at.width() - 2 * inset, kLegendRow * dpm), font,
                 Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("图上没有建筑物"));
        return;
    }
    const double row = kLegendRow * dpm;
    const double icon = 6 * dpm;
    for (const LegendEntry &e : m_legend) {
        painter->drawPixmap(QRectF(at.left() + inset, y + (row - icon) / 2, icon, icon), e.icon, e.icon.rect());
        const QRectF text(at.left() + inset + icon + inset, y, at.right() - inset - (at.left() + 2 * inset + icon), row);
        drawText(painter, text, font, Qt::AlignLeft | Qt::AlignVCenter, e.caption);
        drawText(painter, text, font, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 处").arg(e.count));
        y += row;
    }
}

void MapPrint::paintScale(QPainter *painter, const QRectF &at, const Layout &layout, double dpm) const
{
    const QFont font = pageFont(9);
    const double line = 5 * dpm;
    const auto perMm = metresPerMillimetre(layout);
    const auto bar = perMm ? scaleBarFor(*perMm, std::min(layout.map.width() * kBarShare, kBarMax)) : std::nullopt;
    painter->setPen(Qt::black);
    if (!bar) {
        drawText(painter, QRectF(at.left(), at.top(), at.width(), line), font, Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("比例尺“%1”格式错误, 没有画比例尺").arg(m_scale));
        return;
    }
    drawText(painter, QRectF(at.left(), at.top(), at.width(), line), font, Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("比例尺 %1").arg(m_scale));
    // Two halves, black and white, as printed maps draw it.
    const double length = bar->length * dpm;
    const QRectF whole(at.left(), at.top() + line + 0.5 * dpm, length, 2 * dpm);
    painter->setPen(QPen(Qt::black, 0.25 * dpm));
    painter->setBrush(Qt::black);
    painter->drawRect(QRectF(whole.topLeft(), QSizeF(length / 2, whole.height())));
    painter->setBrush(Qt::white);
    painter->drawRect(QRectF(whole.left() + length / 2, whole.top(), length / 2, whole.height()));
    painter->setPen(Qt::black);
    const double labelTop = whole.bottom() + 0.5 * dpm;
    const double labelWidth = 30 * dpm;
    drawText(painter, QRectF(whole.left() - labelWidth / 2, labelTop, labelWidth, line), font,
             Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("0"));
    drawText(painter, QRectF(whole.right() - labelWidth / 2, labelTop, labelWidth, line), font,
             Qt::AlignHCenter | Qt::AlignTop, metresText(bar->metres));
}

bool MapPrint::writePdf(const QString &path, const PrintOptions &options, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    {
        QPdfWriter pdf(&file);
        pdf.setPageLayout(pageLayout(options));
        pdf.setTitle(m_title + QLatin1Char(' ') + dateText());
        pdf.setCreator(platform::appTitle());
        QPainter painter;
        if (!painter.begin(&pdf)) {
            file.cancelWriting();
            *error = QStringLiteral("不能在文件中绘制页面");
            return false;
        }
        paint(&painter, pdf.pageLayout(), pdf.resolution(), options.northArrow);
        painter.end();
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void MapPrint::preview(frmMain *window)
{
    const MapPrint page(*window);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(pageLayout(PrintOptions{}));
    printer.setDocName(page.title());
    QPrintPreviewDialog dialog(&printer, window);
    dialog.setObjectName(QStringLiteral("MapPrintPreview"));
    // The north arrow's check box joins the preview's own tool bar.
    QCheckBox *north = nullptr;
    auto *bar = dialog.findChild<QToolBar *>();
    auto *shown = dialog.findChild<QPrintPreviewWidget *>();
    if (bar && shown) {
        north = new QCheckBox(QStringLiteral("画指北针"), bar);
        north->setObjectName(QStringLiteral("chkNorthArrow"));
        bar->addSeparator();
        bar->addWidget(north);
        QObject::connect(north, &QCheckBox::toggled, shown, &QPrintPreviewWidget::updatePreview);
    }
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&page, north](QPrinter *p) {
        QPainter painter(p);
        page.paint(&painter, p->pageLayout(), p->resolution(), north && north->isChecked());
    });
    platform::prompter().runDialog(&dialog, window);
}

void MapPrint::exportPdf(frmMain *window)
{
    PrintPageDialog choice(window);
    if (platform::prompter().runDialog(&choice, window) != QDialog::Accepted)
        return;
    const PrintOptions options = choice.options();
    const MapPrint page(*window);
    const QString path = platform::prompter().saveFileName(
        QDir(documentsFolder()).filePath(page.title() + QStringLiteral(".pdf")), QStringLiteral("PDF 文件 (*.pdf)"),
        QStringLiteral("导出PDF"), window);
    if (path.isEmpty())
        return;
    QString why;
    if (!page.writePdf(path, options, &why)) {
        platform::reportFailure(QStringLiteral("没有导出PDF, 文件“%1”写不成: ").arg(QDir::toNativeSeparators(path)), why,
                                window);
        return;
    }
    platform::MsgBox(QStringLiteral("地图已导出为PDF:\n%1").arg(QDir::toNativeSeparators(path)), platform::vbInformation,
                     window);
}
