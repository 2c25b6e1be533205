#pragma once
// How one clerk's map model hears that the others changed the map. On the
// file: SQLite's data_version, looked at every MapModel::kPollInterval ms,
// changes when another connection committed; then the model reads the rows
// changed since it last looked. On the server: the triggers announce every
// changed CtlName (LISTEN/NOTIFY) on the database's own connection, and the
// model reads those rows; after the connection to the server was lost and
// made again, every row (the announcements of the meantime were missed). A
// look takes its turn among the model's other jobs on the database's thread.

#include <QObject>
#include <QSet>
#include <QTimer>

namespace map {

class MapModel;

class MapFeed : public QObject
{
    Q_OBJECT
public:
    explicit MapFeed(MapModel *model);

private:
    void announced(const QString &channel, const QString &payload);
    void readAnnounced();

    MapModel *m_model;
    QTimer m_timer;
    QSet<QString> m_announced;
};

} // namespace map
