/*
 * Lets the clerk pair picture pixels with coordinates and turns the pairs into a georeference. The
 * table holds the points: clicks in the picture, loaded files and the stored georeference all
 * become rows. Each change leads to recompute(), which redraws the marks, calls build() on the
 * widgets' present contents and shows the residuals, the RMS and the advice. `m_updating` keeps
 * the code's own changes to the widgets from starting that again. Pressing save builds once more
 * and keeps the result for the caller.
 */
#include "GeorefDialog.h"

#include "geo/GeorefSources.h"
#include "geo/Proj.h"
#include "platform/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsEllipseItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

// The picture in the dialog: the wheel zooms at the pointer, a drag moves
// the picture, a click (no drag) adds a point there.
class PointPicker : public QGraphicsView
{
public:
    PointPicker(QGraphicsScene *scene, GeorefDialog *dialog) : QGraphicsView(scene, dialog), m_dialog(dialog)
    {
        setObjectName(QStringLiteral("picPoints"));
        setDragMode(QGraphicsView::ScrollHandDrag);
        // Keeps the scene point under the pointer in place while the wheel scales the view.
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        viewport()->setCursor(Qt::CrossCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        // Kept in viewport pixels, so that the release can tell a click from a drag however far
        // the view has scrolled in between.
        m_pressed = e->position().toPoint();
        QGraphicsView::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The base class ends the drag and puts its open hand back, so the cross has to be set
        // after it.
        QGraphicsView::mouseReleaseEvent(e);
        viewport()->setCursor(Qt::CrossCursor);
        // A shaky hand still counts as a click: a move of (2, 1) has length 3 and adds a point,
        // one of (2, 2) has length 4 and is a drag.
        if (e->button() == Qt::LeftButton && (e->position().toPoint() - m_pressed).manhattanLength() <= 3) {
            // Scene coordinates are picture pixels, because the picture lies at (0, 0) unscaled. A
            // click in the margin beside the picture adds nothing.
            const QPointF at = mapToScene(e->position().toPoint());
            if (sceneRect().contains(at))
                m_dialog->addPoint(at);
        }
    }
    void wheelEvent(QWheelEvent *e) override
    {
        // One usual wheel notch is 120 units, and 1.0015 to the power 120 is about 1.197, so a
        // notch zooms by a fifth. The exponent lets small touchpad steps add up to the same zoom.
        const double f = std::pow(1.0015, e->angleDelta().y());
        // The limits are tested on the zoom that would result, and a step beyond them is dropped
        // whole. m11 is the zoom because the view is scaled equally both ways and not turned.
        const double zoom = transform().m11() * f;
        if (zoom > 0.02 && zoom < 32)
            scale(f, f);
    }

private:
    GeorefDialog *m_dialog;
    QPoint m_pressed;
};

namespace {

// NaN stands for "no value" and becomes an empty cell, which numberIn() reads back as nullopt.
QTableWidgetItem *numberItem(double v, bool editable, int decimals)
{
    auto *item = new QTableWidgetItem(std::isfinite(v) ? QString::number(v, 'f', decimals) : QString());
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

std::optional<double> numberIn(const QTableWidget *t, int row, int column)
{
    const QTableWidgetItem *i = t->item(row, column);
    bool ok = false;
    const double v = i ? i->text().trimmed().toDouble(&ok) : 0;
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

} // namespace

// The order matters: all widgets are made first, then the signals are connected, then the stored
// points are added. Adding a point runs recompute(), which uses the labels, the table and the save
// button.
GeorefDialog::GeorefDialog(const QImage &picture, const QPointF &originTwips, const QString &picturePath,
                           const std::optional<geo::Georeference> &current, QWidget *owner)
    : QDialog(owner), m_picture(picture), m_origin(originTwips), m_picturePath(picturePath)
{
    setObjectName(QStringLiteral("frmGeoref"));
    setWindowTitle(QStringLiteral("地图配准"));
    resize(1100, 680);

    m_scene = new QGraphicsScene(this);
    m_scene->addPixmap(QPixmap::fromImage(picture));
    // Fixed to the picture's size, so marks near the edge do not widen the scene and PointPicker
    // can use it as the limit for clicks.
    m_scene->setSceneRect(QRectF(QPointF(0, 0), QSizeF(picture.size())));
    m_picker = new PointPicker(m_scene, this);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("tblPoints"));
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(Enabled, QHeaderView::ResizeToContents);

    // Starts as the display system because the stored points are filled in below in that system's
    // degrees.
    m_inputCrs = new QLineEdit(QString::number(current ? current->displayEpsg : geo::kCgcs2000), this);
    m_inputCrs->setObjectName(QStringLiteral("txtInputCrs"));
    m_inputName = new QLabel(this);
    m_inputName->setObjectName(QStringLiteral("lblInputCrs"));
    m_displayCrs = new QComboBox(this);
    m_displayCrs->setObjectName(QStringLiteral("cboDisplayCrs"));
    // The order is used below, where index 1 selects WGS 84 and 0 CGCS2000. build() reads the code
    // from the item data.
    m_displayCrs->addItem(QStringLiteral("CGCS2000 (EPSG:4490)"), geo::kCgcs2000);
    m_displayCrs->addItem(QStringLiteral("WGS 84 (EPSG:4326)"), geo::kWgs84);
    m_method = new QComboBox(this);
    m_method->setObjectName(QStringLiteral("cboMethod"));
    // The current entry is set by the method's numeric value, here and in loadPointsFrom(), so
    // kMethods has to list the methods in the order of their values.
    for (geo::Method m : geo::kMethods)
        m_method->addItem(QStringLiteral("%1（至少 %2 个点）").arg(geo::methodCaption(m)).arg(geo::minimumPoints(m)),
                          int(m));
    m_method->setCurrentIndex(int(current ? current->method : geo::Method::Affine));
    m_fitLabel = new QLabel(this);
    m_fitLabel->setObjectName(QStringLiteral("lblFitCrs"));
    m_rmsLabel = new QLabel(this);
    m_rmsLabel->setObjectName(QStringLiteral("lblRms"));
    m_advice = new QLabel(this);
    m_advice->setObjectName(QStringLiteral("lblAdvice"));
    m_advice->setWordWrap(true);

    auto *worldFile = new QPushButton(QStringLiteral("载入世界文件/GeoTIFF…"), this);
    worldFile->setObjectName(QStringLiteral("cmdWorldFile"));
    auto *pointsFile = new QPushButton(QStringLiteral("载入控制点文件(.points)…"), this);
    pointsFile->setObjectName(QStringLiteral("cmdPointsFile"));
    auto *remove = new QPushButton(QStringLiteral("删除选中的点"), this);
    remove->setObjectName(QStringLiteral("cmdRemovePoint"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(QStringLiteral("保存配准"));
    m_ok->setObjectName(QStringLiteral("cmdSave"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));

    auto *form = new QFormLayout;
    auto *inputRow = new QHBoxLayout;
    inputRow->addWidget(m_inputCrs);
    inputRow->addWidget(m_inputName, 1);
    form->addRow(QStringLiteral("控制点坐标系 EPSG:"), inputRow);
    form->addRow(QStringLiteral("显示坐标系:"), m_displayCrs);
    form->addRow(QStringLiteral("变换方法:"), m_method);
    form->addRow(QStringLiteral("拟合坐标系:"), m_fitLabel);
    form->addRow(QStringLiteral("残差均方根 (RMS):"), m_rmsLabel);
    auto *hint = new QLabel(QStringLiteral("在左边的图片上单击一个点, 再在表中输入它的坐标。滚轮缩放, 拖动移动图片。"), this);
    hint->setWordWrap(true);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(worldFile);
    fileRow->addWidget(pointsFile);
    fileRow->addWidget(remove);
    auto *right = new QVBoxLayout;
    right->addWidget(hint);
    right->addWidget(m_table, 1);
    right->addLayout(fileRow);
    right->addLayout(form);
    right->addWidget(m_advice);
    right->addWidget(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_picker, 1);
    layout->addLayout(right, 1);

    // Fires for typed coordinates and ticked boxes, but also for items that the code itself
    // changes; `m_updating` holds those back.
    connect(m_table, &QTableWidget::itemChanged, this, [this] { recompute(); });
    connect(m_inputCrs, &QLineEdit::textChanged, this, [this] { recompute(); });
    connect(m_displayCrs, &QComboBox::currentIndexChanged, this, [this] { recompute(); });
    connect(m_method, &QComboBox::currentIndexChanged, this, [this] { recompute(); });
    connect(worldFile, &QPushButton::clicked, this, &GeorefDialog::loadWorldFile);
    connect(pointsFile, &QPushButton::clicked, this, &GeorefDialog::loadPointsFile);
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = m_table->currentRow();
        // Removing a row does not emit itemChanged, so the recompute below is called by hand.
        // currentRow() is -1 when no cell is current.
        if (row >= 0)
            m_table->removeRow(row);
        recompute();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &GeorefDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &GeorefDialog::reject);

    if (current) {
        m_displayCrs->setCurrentIndex(current->displayEpsg == geo::kWgs84 ? 1 : 0);
        // The stored points, shown in the display system's degrees.
        const geo::CrsTransform toDegrees(current->fitEpsg, current->displayEpsg);
        for (const geo::ControlPoint &p : current->points) {
            const auto lonLat = toDegrees.forward(p.world);
            addPoint(p.pixel, lonLat.value_or(QPointF(qQNaN(), qQNaN())), p.enabled);
        }
    }
    // Without stored points nothing has set the headings, the advice and the state of the save
    // button yet.
    recompute();
}

GeorefDialog::~GeorefDialog() = default;

// Adds the row with empty coordinates and opens the editor on the first one, so the clerk can type
// straight after the click. The new row is the last, as rows are appended.
void GeorefDialog::addPoint(const QPointF &pixel)
{
    addPoint(pixel, QPointF(qQNaN(), qQNaN()));
    m_table->setCurrentCell(m_table->rowCount() - 1, First);
    m_table->editItem(m_table->item(m_table->rowCount() - 1, First));
}

void GeorefDialog::addPoint(const QPointF &pixel, const QPointF &coordinates, bool enabled)
{
    // Setting items emits itemChanged while the row is still incomplete, and recompute() would
    // then use cells that do not exist yet. The flag does not nest: whoever clears it ends the
    // quiet period for all.
    m_updating = true;
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    auto *on = new QTableWidgetItem;
    on->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    on->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    m_table->setItem(row, Enabled, on);
    m_table->setItem(row, PixelX, numberItem(pixel.x(), false, 1));
    m_table->setItem(row, PixelY, numberItem(pixel.y(), false, 1));
    // The cell shows one decimal, but the full pixel value is kept beside it for the fit and the
    // marks: 1234.567 is shown as 1234.6 and used as 1234.567.
    m_table->item(row, PixelX)->setData(Qt::UserRole, pixel.x());
    m_table->item(row, PixelY)->setData(Qt::UserRole, pixel.y());
    // Seven decimals of a degree are about a centimetre on the ground, three of a metre a
    // millimetre. The input system therefore has to be set before points are added, since build()
    // reads the coordinates back from this text.
    const int decimals = geo::isGeographic(m_inputCrs->text().toInt()) ? 7 : 3;
    m_table->setItem(row, First, numberItem(coordinates.x(), true, decimals));
    m_table->setItem(row, Second, numberItem(coordinates.y(), true, decimals));
    m_table->setItem(row, Residual, numberItem(qQNaN(), false, 2));
    m_updating = false;
    recompute();
}

void GeorefDialog::clearPoints()
{
    // Dropping the rows emits no itemChanged, hence the explicit recompute.
    m_table->setRowCount(0);
    recompute();
}

// A ring and the point's number at every point of the table, the same size
// at any zoom; a point switched off is grey.
void GeorefDialog::redrawMarks()
{
    // items() returns a list of its own, so marks can be deleted during the loop. The picture is
    // the one pixmap item and stays.
    for (QGraphicsItem *i : m_scene->items())
        if (i->type() != QGraphicsPixmapItem::Type)
            delete i;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const QPointF pixel(m_table->item(r, PixelX)->data(Qt::UserRole).toDouble(),
                            m_table->item(r, PixelY)->data(Qt::UserRole).toDouble());
        const QColor colour = m_table->item(r, Enabled)->checkState() == Qt::Checked ? Qt::red : Qt::gray;
        // The ring is drawn round (0, 0) and then moved to the pixel. An item that ignores the
        // zoom is drawn about its own origin, so this keeps the ring centred on the point.
        auto *mark = m_scene->addEllipse(QRectF(-6, -6, 12, 12), QPen(colour, 2));
        mark->setFlag(QGraphicsItem::ItemIgnoresTransformations);
        mark->setPos(pixel);
        auto *label = m_scene->addSimpleText(QString::number(r + 1));
        label->setBrush(colour);
        label->setFlag(QGraphicsItem::ItemIgnoresTransformations);
        label->setPos(pixel + QPointF(7, -20));
    }
}

// Changes the code without a recompute, which would read the table against a system whose points
// are not in it yet. The points added afterwards bring the display up to date.
void GeorefDialog::setInputEpsg(int epsg)
{
    m_updating = true;
    m_inputCrs->setText(QString::number(epsg));
    m_updating = false;
}

// The suffix picks the reader, and anything but .points and TIFF is read as a world file. A failed
// load returns false and leaves the table as it was.
bool GeorefDialog::loadPointsFrom(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    QString why;
    std::optional<geo::PointSet> set;
    if (suffix == QStringLiteral("points"))
        set = geo::readPointsFile(path, &why);
    else if (suffix == QStringLiteral("tif") || suffix == QStringLiteral("tiff")) {
        set = geo::readGeoTiff(path, &why);
        // No set and no reason means that the file was read but carries no georeference; the clerk
        // asked for one here, so that is said.
        if (!set && why.isEmpty())
            why = QStringLiteral("图片 %1 没有地理参考").arg(path);
    } else
        set = geo::readWorldFile(path, m_picture.size(), &why);
    if (!set) {
        platform::MsgBox(QStringLiteral("没有载入控制点: ") + why, platform::vbInformation, this);
        return false;
    }
    // The old points go once the new ones have been read. The system comes next, ahead of the
    // points, because it decides how many decimals their cells get.
    clearPoints();
    if (set->epsg > 0)
        setInputEpsg(set->epsg);
    else
        platform::MsgBox(QStringLiteral("文件没有说明坐标系: 请在“控制点坐标系”中填写它的 EPSG 代码。"),
                         platform::vbInformation, this);
    if (set->method)
        m_method->setCurrentIndex(int(*set->method));
    for (const geo::ControlPoint &p : set->points)
        addPoint(p.pixel, p.world, p.enabled);
    return true;
}

void GeorefDialog::loadWorldFile()
{
    // Opens at the world file belonging to the picture if one is found, otherwise in the picture's
    // folder.
    QString start = m_picturePath.isEmpty() ? QString() : geo::worldFileOf(m_picturePath);
    if (start.isEmpty())
        start = m_picturePath.isEmpty() ? QString() : QFileInfo(m_picturePath).absolutePath();
    const QString path = platform::prompter().openFileName(
        start, QStringLiteral("世界文件或 GeoTIFF (*.jgw *.pgw *.tfw *.wld *.bpw *.tif *.tiff);;所有文件 (*)"),
        QStringLiteral("载入世界文件"), this);
    if (!path.isEmpty())
        loadPointsFrom(path);
}

void GeorefDialog::loadPointsFile()
{
    const QString path = platform::prompter().openFileName(
        m_picturePath.isEmpty() ? QString() : QFileInfo(m_picturePath).absolutePath(),
        QStringLiteral("QGIS 控制点文件 (*.points);;所有文件 (*)"), QStringLiteral("载入控制点文件"), this);
    // An empty path means the clerk cancelled. The suffix decides again in loadPointsFrom(), so a
    // world file chosen under "all files" loads here too.
    if (!path.isEmpty())
        loadPointsFrom(path);
}

// Reads the widgets and changes none of them, so recompute() and accept() both judge the input by
// the same rules. Returns nullopt with the reason in `why` when no georeference can be made.
std::optional<geo::Georeference> GeorefDialog::build(QString *why) const
{
    const int input = m_inputCrs->text().trimmed().toInt();
    if (!geo::isKnownCrs(input)) {
        *why = QStringLiteral("EPSG:%1 不是已知的坐标系").arg(m_inputCrs->text().trimmed());
        return std::nullopt;
    }
    const int display = m_displayCrs->currentData().toInt();
    const bool degrees = geo::isGeographic(input);
    struct Typed
    {
        QPointF pixel, coordinates;
        bool enabled;
    };
    std::vector<Typed> typed;
    QPointF centre;
    int typedCount = 0;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const auto a = numberIn(m_table, r, First), b = numberIn(m_table, r, Second);
        const QPointF pixel(m_table->item(r, PixelX)->data(Qt::UserRole).toDouble(),
                            m_table->item(r, PixelY)->data(Qt::UserRole).toDouble());
        const bool on = m_table->item(r, Enabled)->checkState() == Qt::Checked;
        // A row lacking either coordinate stays in the list, switched off and with NaN, so that
        // point number r is still table row r when the residuals come back.
        typed.push_back({pixel, a && b ? QPointF(*a, *b) : QPointF(qQNaN(), qQNaN()), on && a && b});
        // Points that are switched off count towards the centre as well, so ticking a point off
        // cannot move the fit into another zone. Longitudes 116, 117 and 118 give a centre of 117.
        if (a && b) {
            centre += QPointF(*a, *b);
            ++typedCount;
        }
    }
    if (typedCount == 0) {
        *why = QStringLiteral("还没有输入了坐标的控制点");
        return std::nullopt;
    }
    centre /= typedCount;
    // A projected input system is fitted in itself. Degrees are not lengths, so geographic input
    // gets the projected system for its centre; 0 means there is none.
    int fitEpsg = input;
    if (degrees) {
        fitEpsg = geo::projectedSystemFor(centre, display);
        if (!fitEpsg) {
            *why = QStringLiteral("控制点不在任何投影带中 (经度 %1, 纬度 %2)").arg(centre.x()).arg(centre.y());
            return std::nullopt;
        }
    }
    const geo::CrsTransform toFit(input, fitEpsg);
    std::vector<geo::ControlPoint> points;
    for (const Typed &t : typed) {
        // NaN is the one value unequal to itself, so this skips the rows without coordinates. A
        // point that cannot be projected is switched off, not removed, to keep the numbering.
        const auto w = t.coordinates.x() == t.coordinates.x() ? toFit.forward(t.coordinates) : std::nullopt;
        points.push_back({t.pixel, w.value_or(QPointF(qQNaN(), qQNaN())), t.enabled && w});
    }
    return geo::makeGeoreference(geo::Method(m_method->currentData().toInt()), fitEpsg, display, points, m_origin,
                                 m_picture.size(), why);
}

// Rows beyond the end of `residuals` are blanked, so an empty list clears the column. The flag is
// needed because setText emits itemChanged, which would lead back into recompute() and here again.
void GeorefDialog::showResiduals(const std::vector<double> &residuals)
{
    m_updating = true;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const double v = size_t(r) < residuals.size() ? residuals[size_t(r)] : qQNaN();
        m_table->item(r, Residual)->setText(std::isfinite(v) ? QString::number(v, 'f', 2) : QString());
    }
    m_updating = false;
}

void GeorefDialog::recompute()
{
    if (m_updating)
        return;
    // Comes before the fit, so the marks follow the table even while no georeference can be made.
    redrawMarks();
    const int input = m_inputCrs->text().trimmed().toInt();
    const bool known = geo::isKnownCrs(input);
    m_inputName->setText(known ? geo::crsName(input) : QStringLiteral("（未知的坐标系）"));
    const bool degrees = known && geo::isGeographic(input);
    m_table->setHorizontalHeaderLabels({QStringLiteral("启用"), QStringLiteral("像素 X"), QStringLiteral("像素 Y"),
                                        degrees ? QStringLiteral("经度 (度)") : QStringLiteral("东坐标 (米)"),
                                        degrees ? QStringLiteral("纬度 (度)") : QStringLiteral("北坐标 (米)"),
                                        QStringLiteral("残差 (米)")});
    QString why;
    const auto g = build(&why);
    // The button follows the same build() that accept() uses; with too little input it is grey and
    // the advice gives the reason.
    m_ok->setEnabled(bool(g));
    if (!g) {
        m_fitLabel->setText(QString());
        m_rmsLabel->setText(QString());
        m_advice->setText(why);
        showResiduals({});
        return;
    }
    m_fitLabel->setText(QStringLiteral("%1 (EPSG:%2)").arg(geo::crsName(g->fitEpsg)).arg(g->fitEpsg));
    const auto f = geo::fit(g->method, g->points);
    // Residuals are matched to rows by number, which is why build() keeps a place for rows without
    // coordinates.
    showResiduals(f->residuals);
    // Counts the points in use: build() has already switched off rows without coordinates, so six
    // rows with one blank and one unticked give 4.
    m_rmsLabel->setText(QStringLiteral("%1 米（%2 个点）").arg(f->rms, 0, 'f', 2).arg(
        std::count_if(g->points.begin(), g->points.end(), [](const geo::ControlPoint &p) { return p.enabled; })));
    QString advice;
    if (geo::suggestedMethod(g->points, &advice))
        m_advice->setText(advice);
}

// Builds afresh from what the widgets hold now. On failure the base class is not called, so the
// dialog stays open with the points in place; on success the result is set before the dialog
// closes.
void GeorefDialog::accept()
{
    QString why;
    m_result = build(&why);
    if (!m_result) {
        platform::MsgBox(QStringLiteral("配准没有保存: ") + why, platform::vbInformation, this);
        return;
    }
    QDialog::accept();
}
