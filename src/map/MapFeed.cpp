#include "MapFeed.h"

#include "data/SqlDialect.h"
#include "db/Database.h"
#include "map/MapModel.h"

#include <QStringList>

namespace map {

namespace {
const QString kChannel = QString::fromLatin1(data::SqlDialect::kMapChannel);
} // namespace

MapFeed::MapFeed(MapModel *model) : m_model(model)
{
    db::Database *database = model->database();
    if (database->dialect().isServer()) {
        connect(database, &db::Database::announced, this, &MapFeed::announced);
        // What was announced while the connection was lost was not heard:
        // every row is read again once it is back.
        connect(database, &db::Database::connectionChanged, this, [this](bool connected) {
            if (connected)
                m_model->pullChanges(MapModel::Pull::Everything);
        });
        database->listen(kChannel);
        // A burst of announcements (a reset) is read in one go.
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &MapFeed::readAnnounced);
        return;
    }
    m_timer.setInterval(MapModel::kPollInterval);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, m_model, &MapModel::lookForChanges);
    m_timer.start();
}

void MapFeed::announced(const QString &channel, const QString &payload)
{
    if (channel != kChannel)
        return;
    m_announced.insert(payload);
    if (!m_timer.isActive())
        m_timer.start();
}

void MapFeed::readAnnounced()
{
    const QStringList names(m_announced.cbegin(), m_announced.cend());
    m_announced.clear();
    m_model->pullNamed(names);
}

} // namespace map
