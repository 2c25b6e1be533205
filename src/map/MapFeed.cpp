#include "MapFeed.h"

#include "app/CityDatabase.h"
#include "data/SqlDialect.h"
#include "db/Connection.h"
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
    if (db::dialectOf(db).isServer()) {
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
        // Announcements that came in with the answer to another query on the
        // connection (a record window's, the model's own) are looked for here
        // too; this reads from the client library only, not the server.
        m_handOn.setInterval(kHandOnInterval);
        connect(&m_handOn, &QTimer::timeout, this, [this] {
            if (!m_model->busy())
                db::passOnAnnouncements(m_model->connection());
        });
        m_handOn.start();
        return;
    }
    m_timer.setInterval(MapModel::kPollInterval);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, m_model, &MapModel::lookForChanges);
    m_timer.start();
}

MapFeed::~MapFeed()
{
    if (m_listening)
        m_listening->unsubscribeFromNotification(kChannel);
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
    // What came in with the rows just read.
    db::passOnAnnouncements(m_model->connection());
}

} // namespace map
