#include "modFrmConfig.h"

#include "app/CityDatabase.h"
#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"
#include "map/MapHistory.h"
#include "mapitem/PendingRecordRequest.h"
#include "platform/Prompt.h"
#include "platform/WindowRegistry.h"
#include "records/DataControl.h"
#include "records/RecordSetModel.h"
#include "records/RecordWindow.h"

namespace modFrmConfig {

namespace {
const QString kMapTable = QStringLiteral("tblMap");

std::optional<map::ItemKey> placedItem(map::MapModel *model, const ItemReference &ref)
{
    const auto key = map::ItemKey::from(ref.key, ref.index);
    if (!model || !key || !model->item(*key))
        return std::nullopt;
    return key;
}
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
        if (window->model())
            control->setSharedConnection(window->model()->connection());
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

bool RenameMapItem(map::MapModel *model, const QString &key, const QString &index, const QString &name,
                   const map::MapModel::RecordWrite &writeRecord, QString *error, map::MapModel::Refused *refused,
                   const QVariant &recordNumber)
{
    const auto item = placedItem(model, {key, index});
    if (!item) {
        if (refused)
            *refused = map::MapModel::Refused::Nothing;
        if (writeRecord(error))
            return true;
        if (refused)
            *refused = map::MapModel::Refused::Record;
        return false;
    }
    return model->history()->renameItem(*item, name, recordNumber, writeRecord, error, refused);
}

QVariant currentRecordNumber(records::RecordWindow *window)
{
    const records::DataControl *control = window->datPrimaryRS();
    if (control->currentRow() < 0)
        return {};
    return control->recordset()->record(control->currentRow()).value(QStringLiteral("编号"));
}

bool SyncItemName(records::RecordWindow *window, const QString &name, const map::MapModel::RecordWrite &writeRecord)
{
    QString why;
    map::MapModel::Refused refused = map::MapModel::Refused::Nothing;
    bool ok = false;
    // An unlinked window cannot change a name (its name field is disabled),
    // so its record is written with nothing to carry over to the map.
    if (window->Tag().isEmpty()) {
        ok = writeRecord(&why);
        refused = map::MapModel::Refused::Record;
    } else {
        const ItemReference ref = splitItemReference(window->datPrimaryRS()->Tag());
        ok = RenameMapItem(window->model(), ref.key, ref.index, name, writeRecord, &why, &refused,
                           currentRecordNumber(window));
    }
    if (ok) {
        if (!window->Tag().isEmpty())
            window->setTag(name);
        return true;
    }
    if (refused == map::MapModel::Refused::MapRow)
        platform::reportFailure(QStringLiteral("保存地图信息失败, 记录没有写入: "), why, window);
    else
        platform::reportFailure(QStringLiteral("保存记录失败, 修改没有写入数据库: "), why, window);
    return false;
}

bool CanDeleteRecord(records::RecordWindow *window, const QString &name, std::optional<map::ItemKey> *goesWith)
{
    *goesWith = std::nullopt;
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
    *goesWith = placedItem(window->model(), ref);
    return true;
}

} // namespace modFrmConfig
