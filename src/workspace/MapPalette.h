#pragma once
// The ten control families of map items on the main window. In each family
// element 0 is the hidden template, the highest element is the palette icon
// at the left edge, and the elements between are the map items. This class
// owns the families, restores the stored items at start, and turns presses
// and releases into new palette icons and saved items.

#include "data/Catalogue.h"

#include <QObject>
#include <QString>
#include <array>

class usrItem;
namespace platform {
class ControlFamily;
}

class MapPalette : public QObject
{
    Q_OBJECT
public:
    // `host` is the main window's client area; the families are children of
    // `owner` (the main window), where other windows find them by name.
    MapPalette(QWidget *host, QObject *owner);

    // Reads every row of tblMap and puts its item back on the map.
    void LoadMapItems();

    // A press on element `index`: a fresh palette icon is split off the
    // pressed one when it is the palette icon; nothing changes otherwise.
    void ClonePaletteItem(platform::ControlFamily *family, int index);
    // A release: the item's row in tblMap and its category record.
    void saveItem(usrItem *item);

private:
    usrItem *load(platform::ControlFamily *family, int index);
    void connectItem(usrItem *item);
    bool RestoreItem(platform::ControlFamily *family, int index, const QString &itemName, double left, double top,
                     double width, double height);

    QWidget *m_host;
    std::array<platform::ControlFamily *, data::kCategoryCount> m_families{};
};

// Stores the item's name and geometry in its tblMap row and makes sure its
// category has a record under the name, in one transaction. On failure the
// user is told why and neither half is stored; returns false then.
bool SaveMapItem(const QString &ctlName, const QString &itemName, double top, double left, double height, double width,
                 QWidget *owner = nullptr);

// Makes sure the category table holds a record whose name column equals the
// item name (inside the caller's transaction).
bool EnsureCategoryRecord(const QString &table, const QString &nameColumn, const QString &itemName);
