#pragma once
// The link between a record window and the map item it was opened for.
// A category record and its map item are joined only by the item's name:
// these routines carry a rename over to the item and its tblMap row, decide
// whether a record may be deleted (and take the item off the map with it),
// and hand a record window the pending record request while it loads.
// The tblMap statements run on the program's shared connection.

#include <QString>
#include <QVariantList>

class QWidget;
class usrItem;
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
// `ok` turns false when the query fails, with the reason in `error`.
QString LookupValue(const QString &column, const QString &table, const QString &condition,
                    const QVariantList &params = {}, bool *ok = nullptr, QString *error = nullptr);

// While a record window loads: keeps it on top, centres it on the main
// window, takes the pending record request as its tag, the item reference
// and the record source's condition, and opens its record set.
void PrepareRecordForm(records::RecordWindow *window);

// Before Update writes: a linked window renames its map item and its tblMap
// row to `name` and takes `name` as its tag. True when the record may be
// written; false (the user told why) when the map could not follow.
bool SyncItemName(records::RecordWindow *window, const QString &name);

// Before Delete removes the current record, whose name field reads `name`:
// true when it may go. A linked window's map item goes with it; a record
// that a map item still carries cannot be deleted from an unlinked window.
bool CanDeleteRecord(records::RecordWindow *window, const QString &name);

// Shows `name` on the map item and stores it in the item's tblMap row. No
// item, nothing done. False with the reason when the row cannot be written
// (the item shows the new name all the same).
bool RenameMapItem(QWidget *mainWindow, const QString &key, const QString &index, const QString &name,
                   QString *error = nullptr);

// -1 keeps the window above all ordinary windows, -2 makes it ordinary
// again, without moving or resizing it; other modes do nothing.
void SetTopMost(QWidget *window, int mode);

} // namespace modFrmConfig
