#pragma once
// The link between a record window and the map item it was opened for.
// A category record and its map item are joined only by the item's name:
// these routines carry a rename over to the item and its tblMap row, decide
// whether a record may be deleted (and take the item off the map with it),
// and hand a record window the pending record request while it loads.
// A rename or a delete writes the record and the item's row in one
// transaction on the database's thread, through the map's history.

#include "map/MapModel.h"

#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

class QWidget;
namespace records {
class RecordWindow;
}

namespace modFrmConfig {

// An item reference "usrHotel|3" split at its first "|"; "|0" for a window
// opened from the menu.
struct ItemReference
{
    QString key;
    QString index;
};
ItemReference splitItemReference(const QString &reference);

// The first column of the first row of "select [column] from [table] where
// condition", as text; empty when there is no row or the value is null.
// Values typed by the user go in `params`, bound to the condition's "?".
// `ok` turns false when the query fails, with the reason in `error`. On the
// database's thread, in a job (it reads on the job's connection).
QString LookupValue(const QString &column, const QString &table, const QString &condition,
                    const QVariantList &params = {}, bool *ok = nullptr, QString *error = nullptr);

// While a record window loads: keeps it on top, centres it on the main
// window, takes the pending record request as its tag, the item reference
// and the record source's condition, and opens its record set (the rows
// come when they are read).
void PrepareRecordForm(records::RecordWindow *window);

// Update: a linked window renames its map item and its tblMap row to `name`
// and writes its current record's changes, all or nothing, as a step of
// the map's history; an unlinked one writes the record alone. A linked
// window takes `name` as its tag. `done(false)` (the user told what was not
// written, and why) when the database refused.
void SyncItemName(records::RecordWindow *window, const QString &name, std::function<void(bool ok)> done = {});

// Before Delete removes the current record, whose name field reads `name`:
// whether it may go. `goesWith` names the map item that goes with it (a
// linked window's item that carries the name); a record that a map item
// still carries cannot be deleted from an unlinked window (`refusal` says
// how it can); `failure` is why the check itself could not be made.
struct DeleteCheck
{
    bool allowed = false;
    std::optional<map::ItemKey> goesWith;
    QString refusal;
    QString failure;
};
void CanDeleteRecord(records::RecordWindow *window, const QString &name, std::function<void(const DeleteCheck &)> done);

// Renames the map item (key, index) and its tblMap row to `name` together
// with the record numbered `recordNumber` (its 编号) going from `before` to
// `after`, in one transaction, as a step of the map's history. No such
// item: only the record is written.
map::ItemReplyPtr RenameMapItem(map::MapModel *model, const QString &key, const QString &index, const QString &name,
                                const QVariant &recordNumber = {}, const QSqlRecord &before = {},
                                const QSqlRecord &after = {});

// The 编号 of the window's current record; invalid when there is none.
QVariant currentRecordNumber(records::RecordWindow *window);

// -1 keeps the window above all ordinary windows, -2 makes it ordinary
// again, without moving or resizing it; other modes do nothing.
void SetTopMost(QWidget *window, int mode);

} // namespace modFrmConfig
