/*
 * Connects a record window with the map item it was opened for, from loading through renaming to
 * the check before a delete. PrepareRecordForm has to run first: it stores the item's name as the
 * window's tag and "key|index" as the data control's tag, which SyncItemName and CanDeleteRecord
 * read later. An empty window tag means unlinked and leads to different branches in both. Their
 * database work ends in callbacks that hold the window through a QPointer, because it may be
 * closed before the answer comes.
 */
#include "modFrmConfig.h"

#include "app/CityDatabase.h"
#include "app/Recordset.h"
#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"
#include "db/Database.h"
#include "db/Session.h"
#include "map/MapHistory.h"
#include "mapitem/PendingRecordRequest.h"
#include "platform/Prompt.h"
#include "platform/WindowRegistry.h"
#include "records/DataControl.h"
#include "records/RecordSetModel.h"
#include "records/RecordWindow.h"

#include <QPointer>

namespace modFrmConfig {

namespace {
const QString kMapTable = QStringLiteral("tblMap");

// Gives a key only while the map holds the item: a missing model, a reference that is no item key
// and an item not on the map all end as nullopt.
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
    // Later bars stay in the index, so "a|b|c" gives "a" and "b|c". Text without a bar becomes the
    // key, with an empty index.
    const qsizetype bar = reference.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {reference, QString()};
    return {reference.left(bar), reference.mid(bar + 1)};
}

QString LookupValue(const QString &column, const QString &table, const QString &condition, const QVariantList &params,
                    bool *ok, QString *error)
{
    // Cleared before anything can fail, so that each early return reports failure. Empty text
    // alone does not tell a failed query from a missing row or a null value; `ok` does.
    if (ok)
        *ok = false;
    db::Session *s = db::Session::current();
    if (!s) {
        if (error)
            *error = QStringLiteral("不在数据库的线程上");
        return {};
    }
    Recordset rs(s->connection());
    const data::SqlDialect &d = s->dialect();
    // One arg call with three texts fills the places in a single pass, so a "%1" inside the
    // condition is not replaced in turn. The condition itself goes in unquoted.
    if (!rs.open(QStringLiteral("select %1 from %2 where %3").arg(d.quoted(column), d.quoted(table), condition), params)) {
        if (error)
            *error = rs.lastError();
        return {};
    }
    QString value;
    if (rs.recordCount() > 0)
        value = rs.field(0).toString(); // a null reads as empty text
    rs.close();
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
    // Connection, database, tag and source are all set before Refresh, which opens the record set
    // with them.
    for (records::DataControl *control : window->findChildren<records::DataControl *>()) {
        control->setConnectionString(ConnString());
        if (window->model())
            control->setDatabase(window->model()->database());
        control->setTag(PendingCtlName + QLatin1Char('|') + QString::number(PendingCtlIndex));
        if (!PendingFilter.isEmpty()) {
            // The source must not have a where clause of its own yet, since this appends one. The
            // leading space is needed because some of the select statements end right after the
            // table name.
            control->setRecordSource(control->RecordSource() + QStringLiteral(" where ") + PendingFilter);
            // The statement runs with the name bound: a literal stops short
            // at a NUL character in the name.
            if (const data::Category *category = data::categoryByKey(PendingCtlName))
                control->setBoundCondition(app::dialectOf(ConnString()).quoted(category->nameColumn) +
                                               QStringLiteral(" = ?"),
                                           {PendingItemName});
        }
        // The answer may come after the window was closed; the failure is then dropped without a
        // message.
        const QPointer<records::RecordWindow> shown(window);
        control->Refresh([shown](bool ok, const QString &why) {
            if (!ok && shown)
                platform::reportFailure(QStringLiteral("打开记录失败, 记录没有读出: "), why, shown);
        });
    }
}

map::ItemReplyPtr RenameMapItem(map::MapModel *model, const QString &key, const QString &index, const QString &name,
                                const QVariant &recordNumber, const QSqlRecord &before, const QSqlRecord &after)
{
    const auto item = map::ItemKey::from(key, index);
    // Without a usable item key, the category's position in the catalogue and index 0 make up the
    // target, so that the history still learns which category's record to write. The model must
    // not be null here.
    map::ItemKey target = item.value_or(map::ItemKey{});
    if (!item) {
        // No item of the map: the record of the window's category alone.
        for (int c = 0; c < data::kCategoryCount; ++c) {
            if (data::categories()[size_t(c)].key == key)
                target = {c, 0};
        }
    }
    return model->history()->renameItem(target, name, recordNumber, before, after);
}

QVariant currentRecordNumber(records::RecordWindow *window)
{
    return window->datPrimaryRS()->currentRecord().value(QStringLiteral("编号"));
}

void SyncItemName(records::RecordWindow *window, const QString &name, std::function<void(bool ok)> done)
{
    records::DataControl *control = window->datPrimaryRS();
    const QPointer<records::RecordWindow> shown(window);
    // `done` may be left out by the caller, and calling an empty std::function would throw.
    const auto finish = [done](bool ok) {
        if (done)
            done(ok);
    };
    // An unlinked window cannot change a name (its name field is disabled),
    // so its record is written with nothing to carry over to the map.
    if (window->Tag().isEmpty()) {
        control->UpdateBatch([shown, finish](bool ok, const QString &why) {
            if (!ok && shown)
                platform::reportFailure(QStringLiteral("保存记录失败, 修改没有写入数据库: "), why, shown);
            finish(ok);
        });
        return;
    }
    QSqlRecord before;
    QSqlRecord after;
    // Takes the typed changes out of the control as a before and after pair. The name is compared
    // as well, because it can differ from the tag without any edit of the record; with neither,
    // `done(true)` is called before this function returns.
    const bool edited = control->takeEdits(&before, &after);
    if (!edited && name == window->Tag()) {
        finish(true);
        return;
    }
    const ItemReference ref = splitItemReference(control->Tag());
    // The record number comes from `before`, so an edit of 编号 itself does not alter which number
    // is passed. With no edits it stays invalid, and the two records are empty.
    const map::ItemReplyPtr reply =
        RenameMapItem(window->model(), ref.key, ref.index, name, edited ? before.value(QStringLiteral("编号")) : QVariant(),
                      before, after);
    const QPointer<records::DataControl> writing(control);
    // The lambda holds the reply as a plain pointer: an owning one, kept in the reply's own
    // connection, would hold the reply through itself.
    QObject::connect(reply.get(), &db::Reply::finished, window, [shown, writing, reply = reply.get(), name, after, edited, finish] {
        // With the window or its control gone there is nothing to update, and `done` is not
        // called.
        if (!shown || !writing)
            return;
        if (reply->ok()) {
            // The control takes over the written values and the tag the new name only now. After a
            // refusal the tag keeps the old name, so the next try still compares against it.
            if (edited)
                writing->currentStored(after);
            shown->setTag(name);
            finish(true);
            return;
        }
        if (reply->refusal() == int(map::MapModel::Refused::MapRow))
            platform::reportFailure(QStringLiteral("保存地图信息失败, 记录没有写入: "), reply->error(), shown);
        else
            platform::reportFailure(QStringLiteral("保存记录失败, 修改没有写入数据库: "), reply->error(), shown);
        // What the window shows comes from the table again.
        if (reply->refusal() == int(map::MapModel::Refused::Changed) || reply->refusal() == int(map::MapModel::Refused::Record))
            writing->rereadCurrent();
        finish(false);
    });
}

namespace {

// Carries the answers from the job to the window's callback. The two names count only when `ok` is
// true.
struct Checked
{
    bool ok = false;
    QString why;
    QString stored;  // the item's row's name
    QString carried; // a row carrying the name
};

} // namespace

void CanDeleteRecord(records::RecordWindow *window, const QString &name, std::function<void(const DeleteCheck &)> done)
{
    const ItemReference ref = splitItemReference(window->datPrimaryRS()->Tag());
    // tblMap joins key and index without the bar: "usrHotel|3" is looked up as "usrHotel3".
    const QString ctlName = ref.key + ref.index;
    const bool linked = !window->Tag().isEmpty();
    const QPointer<records::RecordWindow> shown(window);
    window->model()->database()->run<Checked>(
        window,
        [ref, ctlName, name](db::Session &) {
            Checked c;
            c.ok = true;
            // An item that was never stored (or stored without a name): its
            // record goes alone and the map stays as it is.
            if (!ref.key.isEmpty()) {
                c.stored = LookupValue(QStringLiteral("ItemName"), kMapTable, QStringLiteral("CtlName = ?"), {ctlName},
                                       &c.ok, &c.why);
                if (!c.ok || c.stored.isEmpty())
                    return c;
            }
            // No map item of any category carries the name.
            c.carried = LookupValue(QStringLiteral("ItemName"), kMapTable, QStringLiteral("ItemName = ?"), {name}, &c.ok,
                                    &c.why);
            return c;
        },
        [shown, ref, linked, done = std::move(done)](Checked c) {
            // `done` is not called once the window is gone.
            if (!shown)
                return;
            DeleteCheck check;
            // The order matters: a failed lookup also leaves the names empty, which the next
            // branch would take as leave to delete. For an unlinked window with the reference "|0"
            // the key is empty, so only `carried` decides: a name found on the map refuses the
            // delete.
            if (!c.ok) {
                check.failure = c.why;
            } else if ((!ref.key.isEmpty() && c.stored.isEmpty()) || c.carried.isEmpty()) {
                check.allowed = true;
            } else if (!linked) {
                check.refusal = QStringLiteral("该信息对应地图信息,您不能用这种方式删除她,请您双击地图上的该建筑图标, "
                                               "在打开的窗口中删除她!");
            } else {
                check.allowed = true;
                // Looked up again on the map as it stands now. If the item is not there,
                // `goesWith` stays empty though the delete is still allowed.
                check.goesWith = placedItem(shown->model(), ref);
            }
            done(check);
        });
}

} // namespace modFrmConfig
