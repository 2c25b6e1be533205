#pragma once
// 经度/纬度 in a record window of a georeferenced map: the place of the
// item that carries the current record (the window's own item, or the
// first item of the category with the record's name), computed from the
// map's twips and the georeference; read-only, stored nowhere.

#include "map/MapItem.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
namespace geo {
class GeoFrame;
}
namespace map {
class MapModel;
}

namespace records {

class RecordCoordinates : public QWidget
{
    Q_OBJECT
public:
    // Reads the map's georeference on the database's thread; `made` gets
    // the strip when there is one (parented to `parent`), nullptr else.
    static void makeFor(map::MapModel *model, int category, QWidget *parent,
                        std::function<void(RecordCoordinates *)> made);
    ~RecordCoordinates() override;

    void showFor(const QString &name, const std::optional<map::ItemKey> &held);
    QLineEdit *txtLongitude() const { return m_longitude; }
    QLineEdit *txtLatitude() const { return m_latitude; }

private:
    RecordCoordinates(map::MapModel *model, int category, std::unique_ptr<geo::GeoFrame> frame, QWidget *parent);

    map::MapModel *m_model;
    int m_category;
    std::unique_ptr<geo::GeoFrame> m_frame;
    QLineEdit *m_longitude;
    QLineEdit *m_latitude;
};

} // namespace records
