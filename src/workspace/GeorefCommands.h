#pragma once
// The main window's georeference commands: 地图配准… (the dialog), 清除配准,
// and the question asked once when the clerk chooses a GeoTIFF that carries
// its own georeference as the map picture. The georeference is the map's:
// it is written to the database (one map write, tried again while another
// clerk holds the lock) and every clerk's program reads it from there.

#include "geo/Georeference.h"

#include <QString>
#include <functional>
#include <optional>

class frmMain;

namespace georefcommands {

// The map's georeference as stored, read on the database's thread; `done`
// gets nullopt for none (and when it cannot be read: the clerk is told why).
using Read = std::function<void(const std::optional<geo::Georeference> &)>;
void read(frmMain *window, Read done);
// Writes it (nullopt: removes it) on the database's thread; the status bar
// follows. `done(false)`, and the clerk told why, when the database refused.
void store(frmMain *window, const std::optional<geo::Georeference> &g, std::function<void(bool)> done = {});

void openDialog(frmMain *window);
void clear(frmMain *window);
// After the map picture changed to `path`: a GeoTIFF with a georeference
// of its own is offered as the map's.
void offerFromPicture(frmMain *window, const QString &path);

// Where the picture's pixel (0, 0) lies on the map, twips.
QPointF pictureOrigin(const frmMain *window);

} // namespace georefcommands
