#include "MapFeed.h"

#include "app/CityDatabase.h"
#include "data/SqlDialect.h"
#include "map/MapModel.h"

#include <QStringList>
#include <cstdio>

namespace map {

namespace {
const QString kChannel = QString::fromLatin1(data::SqlDialect::kMapChannel);
} // namespace

MapFeed::MapFeed(MapModel *model) : m_model(model)
{
    QSqlDatabase db = model->connection();
    if (data::SqlDialect::of(db).isServer()) {
        QSqlDriver *driver = db.driver();
        if (driver->subscribeToNotification(kChannel)) {
            m_listening = driver;
            connect(driver, &QSqlDriver::notification, this, &MapFeed::announced);
        } else {
            std::fprintf(stderr, "cityinfo: the server does not announce changes: %s\n",
                         qPrintable(driver->lastError().text()));
        }
        // A burst of announcements (a reset) is read in one go.
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &MapFeed::readAnnounced);
        return;
    }
    m_timer.setInterval(MapModel::kPollInterval);
    connect(&m_timer, &QTimer::timeout, this, &MapFeed::poll);
    m_timer.start();
}

MapFeed::~MapFeed()
{
    if (m_listening)
        m_listening->unsubscribeFromNotification(kChannel);
}

void MapFeed::poll()
{
    if (m_model->busy())
        return;
    const qint64 version = m_model->m_store.dataVersion();
    // Whatever happened before the first look is read at the first look.
    if (version >= 0 && version == m_version)
        return;
    m_version = version;
    m_model->pullChanges();
}

void MapFeed::announced(const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload)
{
    // The model's own writes are its own already.
    if (name != kChannel || source == QSqlDriver::SelfSource)
        return;
    m_announced.insert(payload.toString());
    if (!m_timer.isActive())
        m_timer.start();
}

void MapFeed::readAnnounced()
{
    if (m_model->busy()) {
        m_timer.start(50);
        return;
    }
    const QStringList names(m_announced.cbegin(), m_announced.cend());
    m_announced.clear();
    m_timer.setInterval(0);
    m_model->pullNamed(names);
}

} // namespace map
