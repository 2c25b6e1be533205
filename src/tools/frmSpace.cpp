/*
 * Measures the distance between two buildings picked one after the other from a list. The labels
 * m_l1 and m_l2 hold the state of the picking: their text says which pick is taken, and their
 * "Tag" property carries the position. The second pick sends both, with the scale text in m_s and
 * the georeference in m_frame, through resultText into the note. Form_Load fills the list, the
 * scale and the frame; discard ends the blinking and empties the list, whichever way the window
 * goes.
 */
#include "frmSpace.h"

#include "db/Database.h"
#include "db/Session.h"
#include "map/MapModel.h"

#include "app/CityDatabase.h"
#include "app/clsCurrentDb.h"
#include "app/MapScale.h"
#include "app/modIni.h"
#include "geo/GeorefStore.h"
#include "geo/Georeference.h"
#include "map/MapModel.h"
#include "platform/Twips.h"
#include "platform/WindowRegistry.h"
#include "tools/ItemListView.h"
#include "tools/SelectOnFocus.h"

#include <cmath>

using platform::twipsPoint;
using platform::twipsRect;

namespace {
const QString kTag = QStringLiteral("Tag");

QLabel *fittedLabel(QWidget *parent, const QString &name, const QString &text, QPoint at, bool transparent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    if (transparent)
        label->setAttribute(Qt::WA_TranslucentBackground);
    label->move(at);
    label->adjustSize();
    return label;
}

// Text and tag change together, so clearing a pick clears its position too. No layout manages
// these labels, hence the new size after each change.
void setCaption(QLabel *label, const QString &text, const QString &tag)
{
    label->setText(text);
    label->setProperty("Tag", tag);
    label->adjustSize();
}

// The line the window adds on a georeferenced map: the shortest way over
// the ellipsoid between the two buildings' icons, in metres.
QString geodesicLine(const geo::GeoFrame *frame, double t1, double x1, double t2, double x2)
{
    // An empty return leaves the result at its four lines; the same happens below when either icon
    // has no longitude and latitude.
    if (!frame)
        return {};
    // anchorOf takes Left before Top, the reverse of the order in the tags and in this parameter
    // list.
    const auto a = frame->lonLatOfTwips(geo::GeoFrame::anchorOf(x1, t1));
    const auto b = frame->lonLatOfTwips(geo::GeoFrame::anchorOf(x2, t2));
    if (!a || !b)
        return {};
    // The line brings its own leading CR LF because it is appended straight after the scaled
    // distance.
    return QStringLiteral("\r\n大地线距离   %1 米").arg(geo::geodesicMetres(*a, *b), 0, 'f', 2);
}

// "Top|Left" back to its two numbers.
std::pair<double, double> position(const QString &tag)
{
    const QStringList parts = tag.split(QLatin1Char('|'));
    return {parts.value(0).toDouble(), parts.value(1).toDouble()};
}
} // namespace

frmSpace::frmSpace(QWidget *mainWindow, map::MapModel *model)
    : QDialog(mainWindow, platform::kFixedDialogFlags),
      m_mainWindow(mainWindow), m_model(model), m_items(tools::ItemList::Tags::Position)
{
    setObjectName(QStringLiteral("frmSpace"));
    setWindowTitle(QStringLiteral("地图距离量算"));
    setModal(true);
    setFixedSize(platform::twipsToPixels(6540, 4590));

    fittedLabel(this, QStringLiteral("Label2"), QStringLiteral("选中建筑物测量建筑物最短距离"), twipsPoint(0, 0), false);
    const tools::FilterControls filter = tools::makeFilterControls(
        this, twipsRect(0, 240, 3615, 270), twipsRect(0, 600, 1000, 300), twipsRect(1080, 600, 1000, 300));
    m_txtFind = filter.txtFind;
    tools::selectAllOnFocus(m_txtFind);
    m_cmdAll = filter.cmdAll;
    fittedLabel(this, QStringLiteral("Label1"), QStringLiteral("当前比例尺"), twipsPoint(0, 1320), true);
    m_s = fittedLabel(this, QStringLiteral("s"), {}, twipsPoint(960, 1320), true);
    m_l1 = fittedLabel(this, QStringLiteral("l1"), {}, twipsPoint(360, 1920), true);
    m_l2 = fittedLabel(this, QStringLiteral("l2"), {}, twipsPoint(360, 2400), true);
    fittedLabel(this, QStringLiteral("Label3"), QStringLiteral("最短距离"), twipsPoint(120, 2760), false);
    m_txtNote = new QPlainTextEdit(this);
    m_txtNote->setObjectName(QStringLiteral("txtNote"));
    m_txtNote->setGeometry(twipsRect(120, 3120, 6375, 1455));
    setNote(QStringLiteral("Note"));
    tools::selectAllOnFocus(m_txtNote);
    m_lvW = tools::makeItemListView(this, m_items.model(), twipsRect(3960, 0, 2535, 2895), 2880);

    tools::connectFilter(filter, m_items, [this] { Form_Load(); });
    connect(m_lvW, &QTableView::clicked, this, &frmSpace::lvW_ItemClick);
    // Loading comes last because it writes the scale into m_s, which must exist by then.
    Form_Load();
}

frmSpace::~frmSpace()
{
    // Covers a window destroyed without passing through done(). The map model is still used here,
    // so it has to outlive the window.
    discard();
}

// Runs at construction and again for "返回"; buildings already picked stay in their labels.
void frmSpace::Form_Load()
{
    platform::centreOn(this, m_mainWindow);
    // Without a map's model (the window on its own) the program's database.
    db::Database *database = m_model ? m_model->database() : CurrentDb() ? CurrentDb()->database() : nullptr;
    if (!database)
        return;
    m_items.open(database, database->dialect().distanceListStatement());
    // The configured scale is shown first and stands unless the georeference read below supplies a
    // factor.
    setCaption(m_s, modIni::ReadIniValue(QStringLiteral("scale"), QStringLiteral("1:100")), {});
    // A georeferenced map gives its own scale: the ground's metres a twip
    // at the picture's centre, instead of the calibrated factor.
    m_frame.reset();
    database->run<std::optional<geo::Georeference>>(
        this,
        [](db::Session &s) {
            std::optional<geo::Georeference> g;
            QString why;
            // A failed read ends like a map without a georeference: no frame, and the reason in
            // `why` is dropped.
            if (!geo::readGeoreference(s.connection(), &g, &why))
                g.reset();
            return g;
        },
        [this](std::optional<geo::Georeference> g) {
            if (!g)
                return;
            auto frame = std::make_unique<geo::GeoFrame>(*g);
            if (!frame->isValid())
                return;
            // Kept even when no factor can be had at the centre: the geodesic line then still
            // appears beside the configured scale.
            m_frame = std::move(frame);
            const QPointF centre =
                m_frame->twipsOfPixel(QPointF(g->pictureSize.width(), g->pictureSize.height()) / 2);
            if (const auto factor = m_frame->metresPerTwipAt(centre))
                setCaption(m_s, QStringLiteral("1:") + QString::number(*factor, 'g', 6), {});
        });
}

void frmSpace::lvW_ItemClick()
{
    const QModelIndexList rows = m_lvW->selectionModel()->selectedRows();
    if (m_items.model()->rowCount() == 0 || rows.isEmpty())
        return;
    const QModelIndex entry = rows.first();
    // A third click starts a new pair: after A and B, clicking C clears both labels and C becomes
    // the first pick. This must precede viewItem, or C's own blinking would be stopped as well.
    // The note keeps the old result until the next second pick.
    if (!m_l2->text().isEmpty()) {
        setCaption(m_l1, {}, {});
        setCaption(m_l2, {}, {});
        tools::stopAllBlinking(m_model);
    }
    tools::viewItem(m_model, entry.data(tools::ItemListModel::KeyRole).toString(), true);
    const QString text = entry.data(Qt::DisplayRole).toString();
    const QString tag = entry.data(tools::ItemListModel::TagRole).toString();
    if (m_l1->text().isEmpty()) {
        setCaption(m_l1, text, tag);
        return;
    }
    setCaption(m_l2, text, tag);
    setNote(resultText(m_l1->text(), m_l1->property("Tag").toString(), m_l2->text(), tag, m_s->text(), m_frame.get()));
}

QString frmSpace::resultText(const QString &n1, const QString &tag1, const QString &n2, const QString &tag2,
                             const QString &scale, const geo::GeoFrame *frame)
{
    const auto [t1, x1] = position(tag1);
    const auto [t2, x2] = position(tag2);
    // Tags "100|200" and "400|600" give v = 300, h = 400 and d = 500, all in twips; picking one
    // building twice gives 0 for each.
    const double v = std::abs(t1 - t2);
    const double h = std::abs(x1 - x2);
    const double d = std::sqrt(v * v + h * h);
    // Without a factor the error text replaces the product, while the distances in twips are still
    // written.
    const auto n = app::scaleFactor(scale);
    using tools::generalNumber;
    return n1 + QStringLiteral(" 与 ") + n2 + QStringLiteral(" 垂直距离绝对值为 ") + generalNumber(v) + QStringLiteral("\r\n") +
           n1 + QStringLiteral(" 与 ") + n2 + QStringLiteral(" 水平距离绝对值为 ") + generalNumber(h) + QStringLiteral("\r\n") +
           QStringLiteral("2点间最短距离为   ") + generalNumber(d) + QStringLiteral("\r\n") + QStringLiteral("核算比例尺   ") +
           (n ? generalNumber(*n * d) : QStringLiteral("比例尺格式错误!")) + geodesicLine(frame, t1, x1, t2, x2);
}

void frmSpace::setNote(const QString &text)
{
    // The CR LF form is kept apart for noteText(), as the box is given plain line feeds.
    m_noteText = text;
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_txtNote->setPlainText(shown);
}

void frmSpace::discard()
{
    if (m_discarded)
        return;
    // Both done() and the destructor come here. Without the flag, the second call would also stop
    // blinking that had been started elsewhere in between. It is never set back, so one object
    // serves one showing.
    m_discarded = true;
    m_items.close();
    tools::stopAllBlinking(m_model);
}

void frmSpace::done(int result)
{
    // QDialog's accept and reject both end in done(), so this one override catches them.
    // Discarding first means that handlers of finished() find the blinking already stopped.
    discard();
    QDialog::done(result);
}
