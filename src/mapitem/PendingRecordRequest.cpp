/*
 * Carries one request from a map item to the record window in four global variables, which are
 * valid only while OpenItemRecord runs its menu command.
 */
#include "PendingRecordRequest.h"

#include "data/Catalogue.h"

#include <QAction>
#include <QWidget>

QString PendingCtlName;
int PendingCtlIndex = 0;
QString PendingItemName;
QString PendingFilter;

QString itemRecordFilter(const data::Category &category, const QString &itemName)
{
    QString literal = itemName;
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return data::bracketed(category.nameColumn) + QStringLiteral("='") + literal + QLatin1Char('\'');
}

void OpenItemRecord(QWidget *control, const QString &ctlName, int ctlIndex, const QString &itemName)
{
    // The request must be complete before the command is triggered, because the window reads it
    // during that call.
    PendingCtlName = ctlName;
    PendingCtlIndex = ctlIndex;
    PendingItemName = itemName;
    if (const data::Category *category = data::categoryByKey(ctlName)) {
        PendingFilter = itemRecordFilter(*category, itemName);
        // The main window's menu command opens the record window without
        // blocking; it has read the request by the time trigger() returns.
        QAction *command = control ? control->window()->findChild<QAction *>(category->menuName) : nullptr;
        if (command)
            command->trigger();
    }
    // Reached for an unknown key or a missing menu action too, so no old request is left for a
    // later window.
    clearPendingRecordRequest();
}

void clearPendingRecordRequest()
{
    PendingCtlName.clear();
    PendingCtlIndex = 0;
    PendingItemName.clear();
    PendingFilter.clear();
}
