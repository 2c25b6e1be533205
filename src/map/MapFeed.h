#pragma once
// How one clerk's map model hears that the others changed the map. On the
// file: SQLite's data_version, looked at every MapModel::kPollInterval ms,
// changes when another connection committed; then the model reads the rows
// changed since it last looked. On the server: the triggers announce every
// changed CtlName (LISTEN/NOTIFY), and the model reads those rows. Nothing
// is read while the model writes or a wait for a lock lets the window
// paint; it is read right after.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlDriver>
#include <QTimer>

namespace map {

class MapModel;

class MapFeed : public QObject
{
    Q_OBJECT
public:
    explicit MapFeed(MapModel *model);
    ~MapFeed() override;

private:
    void announced(const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload);
    void readAnnounced();

    static constexpr int kHandOnInterval = 200; // ms

    MapModel *m_model;
    QTimer m_timer;
    QTimer m_handOn;
    QPointer<QSqlDriver> m_listening;
    QSet<QString> m_announced;
};

} // namespace map
