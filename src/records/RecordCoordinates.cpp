/*
 * Turns the position of a map item into longitude and latitude and shows them in two read-only
 * boxes. makeFor reads the georeference through the database and builds the strip only when that
 * gives a valid frame, so showFor can use m_frame without testing it. After that showFor is called
 * for each record to be shown and works from the model's items alone, with no further read.
 */
#include "RecordCoordinates.h"

#include "db/Database.h"
#include "db/Session.h"
#include "geo/GeorefStore.h"
#include "map/MapModel.h"
#include "platform/Twips.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace records {

void RecordCoordinates::makeFor(map::MapModel *model, int category, QWidget *parent,
                                std::function<void(RecordCoordinates *)> made)
{
    if (!model) {
        made(nullptr);
        return;
    }
    const QPointer<map::MapModel> map(model);
    model->database()->run<std::optional<geo::Georeference>>(
        parent,
        [](db::Session &s) {
            std::optional<geo::Georeference> g;
            QString why;
            // A failed read counts as no georeference: the caller gets nullptr and the reason is
            // dropped.
            if (!geo::readGeoreference(s.connection(), &g, &why))
                g.reset();
            return g;
        },
        [map, category, parent, made = std::move(made)](std::optional<geo::Georeference> g) {
            // The map can be destroyed while the read is under way; the QPointer is then null and
            // no strip is made.
            auto frame = g && map ? std::make_unique<geo::GeoFrame>(*g) : nullptr;
            if (!frame || !frame->isValid()) {
                made(nullptr);
                return;
            }
            made(new RecordCoordinates(map, category, std::move(frame), parent));
        });
}

RecordCoordinates::RecordCoordinates(map::MapModel *model, int category, std::unique_ptr<geo::GeoFrame> frame,
                                     QWidget *parent)
    : QWidget(parent), m_model(model), m_category(category), m_frame(std::move(frame))
{
    setObjectName(QStringLiteral("picCoordinates"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(platform::twipsToPixels(120), 0, platform::twipsToPixels(120), 0);
    const auto field = [this, row](const QString &caption, const QString &name) {
        auto *box = new QLineEdit(this);
        box->setObjectName(name);
        box->setReadOnly(true);
        auto *label = new QLabel(caption, this);
        label->setBuddy(box);
        row->addWidget(label);
        row->addWidget(box, 1);
        return box;
    };
    m_longitude = field(QStringLiteral("经度:"), QStringLiteral("txtLongitude"));
    m_latitude = field(QStringLiteral("纬度:"), QStringLiteral("txtLatitude"));
}

RecordCoordinates::~RecordCoordinates() = default;

void RecordCoordinates::showFor(const QString &name, const std::optional<map::ItemKey> &held)
{
    const map::MapItem *item = held && m_model ? m_model->item(*held) : nullptr;
    // A held item that the model no longer finds falls back to the search by name. An empty name
    // stops only this search, so a held item is still shown.
    if (!item && m_model && !name.isEmpty()) {
        std::optional<map::ItemKey> first;
        m_model->forEachItem([&](const map::MapItem &i) {
            // The lowest index wins whatever order the items come in: with matches at 7, 3 and 5,
            // first becomes 7, then 3, and 5 is passed over.
            if (i.key.category == m_category && i.name == name && (!first || i.key.index < first->index))
                first = i.key;
        });
        item = first ? m_model->item(*first) : nullptr;
    }
    const auto lonLat = item ? m_frame->lonLatOfTwips(geo::GeoFrame::anchorOf(item->rect.left(), item->rect.top()))
                             : std::nullopt;
    m_longitude->setText(lonLat ? QString::number(lonLat->x(), 'f', 6) : QString());
    m_latitude->setText(lonLat ? QString::number(lonLat->y(), 'f', 6) : QString());
}

} // namespace records
