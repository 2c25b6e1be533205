#pragma once
// The pending record request: which map item a record window is being
// opened for. A map item's double-click fills it, runs its category's menu
// command and empties it again as soon as the command returns, so a record
// window reads it only while it loads on that command.

#include <QString>

class QWidget;
namespace data {
struct Category;
}

extern QString PendingCtlName;
extern int PendingCtlIndex;
extern QString PendingItemName;
extern QString PendingFilter;

// The condition that finds a category's records named like the item: the
// name column in square brackets, "=", and the item name as a single-quoted
// literal with every apostrophe doubled ([名称]='Joe''s').
QString itemRecordFilter(const data::Category &category, const QString &itemName);

// Fills the request for the control, runs its category's menu command on
// the control's main window (the window of `control`, the view a map item
// lies in) exactly as choosing the menu item would, and empties the
// request. A name that is no category key opens nothing.
void OpenItemRecord(QWidget *control, const QString &ctlName, int ctlIndex, const QString &itemName);

void clearPendingRecordRequest();
