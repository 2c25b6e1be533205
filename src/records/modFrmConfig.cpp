#include "modFrmConfig.h"

#include "app/CityDatabase.h"
#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"
#include "mapitem/PendingRecordRequest.h"
#include "mapitem/usrItem.h"
#include "mapitem/MapItemLookup.h"
#include "platform/Prompt.h"
#include "platform/Twips.h"
#include "platform/WindowRegistry.h"
#include "records/DataControl.h"
#include "records/RecordWindow.h"



namespace modFrmConfig {

namespace {
const QString kMapTable = QStringLiteral("tblMap");


} // namespace

ItemReference splitItemReference(const QString &reference)
{
    const qsizetype bar = reference.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {reference, QString()};
    return {reference.left(bar), reference.mid(bar + 1)};
}

QString LookupValue(const QString &column, const QString &table, const QString &condition, const QVariantList &params,
                    bool *ok, QString *error)
{
    if (ok)
        *ok = false;
    clsCurrentDb *db = CurrentDb();
    if (!db)
        return {};
    auto rs = db->OpenRecordset(QStringLiteral("select %1 from %2 where %3")
                                    .arg(db->dialect().quoted(column), db->dialect().quoted(table), condition),
                                adOpenKeyset, adLockOptimistic, params);
    if (rs->state() != Recordset::adStateOpen) {
        if (error)
            *error = rs->lastError();
        return {};
    }
    QString value;
    if (rs->recordCount() > 0)
        value = rs->field(0).toString(); // a null reads as empty text
    rs->close();
    if (ok)
        *ok = true;
    return value;
}

void SetTopMost(QWidget *window, int mode)
{
    platform::setTopMost(window, mode);
}

void PrepareRecordForm(records::RecordWindow *window)
{
    SetTopMost(window, -1);
    if (window->mainWindow())
        platform::centreOn(window, window->mainWindow());
    window->setTag(PendingItemName);
    // The connection text exists once the program's connection does.
    CurrentDb();
    for (records::DataControl *control : window->findChildren<records::DataControl *>()) {
        control->setConnectionString(ConnString());
        control->setTag(PendingCtlName + QLatin1Char('|') + QString::number(PendingCtlIndex));
        if (!PendingFilter.isEmpty()) {
            control->setRecordSource(control->RecordSource() + QStringLiteral(" where ") + PendingFilter);
            // The statement runs with the name bound: a literal stops short
            // at a NUL character in the name.
            if (const data::Category *category = data::categoryByKey(PendingCtlName))
                control->setBoundCondition(app::dialectOf(ConnString()).quoted(category->nameColumn) +
                                               QStringLiteral(" = ?"),
                                           {PendingItemName});
        }
        QString why;
        if (!control->Refresh(&why))
            platform::reportFailure(QStringLiteral("打开记录失败, 记录没有读出: "), why, window);
    }
}

bool RenameMapItem(QWidget *mainWindow, const QString &key, const QString &index, const QString &name, QString *error)
{
    usrItem *item = findMapItem(mainWindow, key, index);
    if (!item)
        return true;
    item->setText(name);
    clsCurrentDb *db = CurrentDb();
    if (!db) {
        if (error)
            *error = QStringLiteral("没有数据库连接");
        return false;
    }
    if (!db->ExeSql(QStringLiteral("update tblMap set ItemName = ? where CtlName = ?"), {name, key + index})) {
        if (error)
            *error = db->lastError();
        return false;
    }
    return true;
}

bool SyncItemName(records::RecordWindow *window, const QString &name)
{
    // An unlinked window cannot change a name (its name field is disabled),
    // so its record is written with nothing to carry over to the map.
    if (window->Tag().isEmpty())
        return true;
    const ItemReference ref = splitItemReference(window->datPrimaryRS()->Tag());
    QString why;
    if (!RenameMapItem(window->mainWindow(), ref.key, ref.index, name, &why)) {
        platform::reportFailure(QStringLiteral("保存地图信息失败, 记录没有写入: "), why, window);
        return false;
    }
    window->setTag(name);
    return true;
}

bool CanDeleteRecord(records::RecordWindow *window, const QString &name)
{
    const ItemReference ref = splitItemReference(window->datPrimaryRS()->Tag());
    const QString ctlName = ref.key + ref.index;
    bool ok = false;
    QString why;
    const QString failed = QStringLiteral("删除记录失败, 记录没有删除: ");

    // An item that was never stored (or stored without a name): its record
    // goes alone and the map stays as it is.
    if (!ref.key.isEmpty()) {
        const QString stored = LookupValue(QStringLiteral("ItemName"), kMapTable, QStringLiteral("CtlName = ?"), {ctlName},
                                           &ok, &why);
        if (!ok) {
            platform::reportFailure(failed, why, window);
            return false;
        }
        if (stored.isEmpty())
            return true;
    }
    // No map item of any category carries the name.
    const QString carried = LookupValue(QStringLiteral("ItemName"), kMapTable, QStringLiteral("ItemName = ?"), {name}, &ok,
                                        &why);
    if (!ok) {
        platform::reportFailure(failed, why, window);
        return false;
    }
    if (carried.isEmpty())
        return true;

    if (window->Tag().isEmpty()) {
        platform::MsgBox(QStringLiteral("该信息对应地图信息,您不能用这种方式删除她,请您点击对应的建筑图标删除她!"),
                         platform::vbOKOnly, window);
        return false;
    }
    if (usrItem *item = findMapItem(window->mainWindow(), ref.key, ref.index)) {
        clsCurrentDb *db = CurrentDb();
        if (!db)
            return false;
        if (!db->ExeSql(QStringLiteral("delete from tblMap  Where  CtlName='") + ctlName + QLatin1Char('\''))) {
            platform::reportFailure(QStringLiteral("删除地图信息失败, 记录没有删除: "), db->lastError(), window);
            return false;
        }
        // It stays on the main window, invisible, until the program ends;
        // with its row gone the next start does not bring it back.
        item->hide();
    }
    return true;
}

} // namespace modFrmConfig
