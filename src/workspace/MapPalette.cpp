/*
 * Builds a template and a palette icon for each category, then keeps each family one element ahead
 * of its map items. A press on the palette icon makes the next element, which takes over the
 * icon's place, and the release stores the pressed one. LoadMapItems repeats the same step for
 * stored rows, going through each family in index order because a row can only be placed while its
 * index is the family's highest. Saving runs from saveItem through SaveMapItem, which wraps the
 * tblMap row and the category record in one transaction.
 */
#include "MapPalette.h"

#include "app/clsCurrentDb.h"
#include "data/MapItemId.h"
#include "mapitem/usrItem.h"
#include "platform/ControlFamily.h"
#include "platform/Prompt.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using data::Category;
using platform::ControlFamily;

namespace {

// For rows that are passed over while restoring: the message goes to the error stream, so one bad
// row neither stops the others nor interrupts the user.
void warn(const QString &what)
{
    std::fprintf(stderr, "cityinfo: %s\n", qPrintable(what));
}

// One stored row as the restore uses it.
struct StoredItem
{
    int category; // catalogue position
    int index;
    QString ctlName;
    QString itemName;
    double left, top, width, height;
};

// Above the map and every item. A new element is the host's last child and
// already in front; raising it would only walk the host's children.
void bringToFront(QWidget *w)
{
    const QObjectList &siblings = w->parentWidget()->children();
    if (siblings.isEmpty() || siblings.constLast() != w)
        w->raise();
}

} // namespace

MapPalette::MapPalette(QWidget *host, QObject *owner) : QObject(owner), m_host(host)
{
    setObjectName(QStringLiteral("MapPalette"));
    // The position in the catalogue is also the position in m_families; LoadMapItems relies on
    // this when it turns a row's category back into its family.
    for (int c = 0; c < data::kCategoryCount; ++c) {
        const Category &cat = data::categories()[size_t(c)];
        auto *family = new ControlFamily(cat.key, &usrItem::copyOf, owner);
        m_families[size_t(c)] = family;
        const QPixmap icon = usrItem::categoryPicture(cat.key);
        for (int index : {0, 1}) {
            auto *item = new usrItem(host);
            item->setPicture(icon);
            item->setText(cat.caption);
            item->setBounds(index == 0 ? cat.templateLeft : data::kPaletteLeft,
                            index == 0 ? cat.templateTop : cat.paletteTop, data::kItemWidth, data::kItemHeight);
            family->add(index, item);
            // These two elements are made here and not by load(), so they are connected by hand.
            // Each element must be connected exactly once, or one press would be handled twice.
            connectItem(item);
            // Every template stays hidden: one shown over the map would be a
            // draggable item whose row is never restored.
            item->setVisible(index == 1);
        }
    }
}

// Elements after the first two are made through here, so that none is left without its press and
// release handlers. Null when the family gives no new element, and callers must then leave the
// family as it was.
usrItem *MapPalette::load(ControlFamily *family, int index)
{
    auto *item = qobject_cast<usrItem *>(family->load(index));
    if (item)
        connectItem(item);
    return item;
}

void MapPalette::connectItem(usrItem *item)
{
    // Family and index are asked of the item at the time of the press. With this object as the
    // context, the connection ends when the palette is destroyed.
    connect(item, &usrItem::MouseDown, this, [this, item] {
        ClonePaletteItem(ControlFamily::familyOf(item), ControlFamily::indexOf(item));
    });
    connect(item, &usrItem::MouseUp, this, [this, item] { saveItem(item); });
}

void MapPalette::ClonePaletteItem(ControlFamily *family, int index)
{
    if (!family)
        return;
    // Fails when the pressed element is a map item (its successor exists)
    // or the last possible index: then nothing changes.
    usrItem *fresh = load(family, index + 1);
    if (!fresh)
        return;
    // Nothing has been altered up to here, so the early returns leave the pressed element
    // untouched.
    usrItem *pressed = family->element<usrItem>(index);
    fresh->setPicture(pressed->Picture());
    // The pressed icon becomes a map item and gets a numbered name: the text the new element came
    // with, followed by index + 1. Pressing element 1 therefore appends 2.
    pressed->setText(fresh->Text() + QString::number(index + 1));
    // The pressed item has not been given a new place here, so its bounds are still the palette's
    // and the new icon lands exactly under the pointer.
    fresh->setBounds(pressed->Left(), pressed->Top(), pressed->Width(), pressed->Height());
    bringToFront(fresh);
    fresh->show();
}

void MapPalette::saveItem(usrItem *item)
{
    // The control name built from family and index is the row's key; LoadMapItems splits it again
    // to find the element.
    const QString ctlName = data::ctlName(ControlFamily::nameOf(item), ControlFamily::indexOf(item));
    // The order here is top, left, height, width, while setBounds takes left, top, width, height.
    // The result is not needed, since a failed write is reported inside SaveMapItem.
    SaveMapItem(ctlName, item->Text(), float(item->Top()), float(item->Left()), float(item->Height()),
                float(item->Width()), m_host);
}

bool MapPalette::RestoreItem(ControlFamily *family, int index, const QString &itemName, double left, double top,
                             double width, double height)
{
    usrItem *current = family->element<usrItem>(index);
    if (!current)
        return false;
    // The icon's place and text are kept first, because the same element is about to be
    // overwritten with the stored item's and the next icon needs them.
    const double paletteWidth = qRound(current->Width());
    const double paletteHeight = qRound(current->Height());
    const double paletteLeft = qRound(current->Left());
    const double paletteTop = qRound(current->Top());
    const QString paletteText = current->Text();
    // Made before the current element is changed, so a failure leaves the icon as it was. It also
    // turns away a second row with the same index: after item 1 is restored, element 2 exists and
    // cannot be made again.
    usrItem *next = load(family, index + 1);
    if (!next)
        return false;
    next->setPicture(current->Picture());
    current->setText(itemName);
    current->setBounds(left, top, width, height);
    next->setText(paletteText);
    next->setBounds(paletteLeft, paletteTop, paletteWidth, paletteHeight);
    bringToFront(next);
    next->show();
    return true;
}

void MapPalette::LoadMapItems()
{
    clsCurrentDb *db = CurrentDb();
    if (!db)
        return;
    auto rs = db->OpenRecordset(QStringLiteral("Select * From tblMap"), adOpenKeyset, adLockOptimistic);
    // Without the table the map keeps just its palette icons.
    if (rs->state() != Recordset::adStateOpen) {
        platform::reportFailure(QStringLiteral("读取地图信息失败, 地图上的建筑物没有全部恢复: "), rs->lastError(),
                                m_host);
        return;
    }
    std::vector<StoredItem> rows;
    rows.reserve(size_t(rs->recordCount()));
    for (; !rs->eof() && !rs->bof(); rs->moveNext()) {
        const QString ctlName = rs->field(QStringLiteral("CtlName")).toString();
        const auto parts = data::splitCtlName(ctlName);
        const auto index = parts ? data::parseIndex(parts->remainder) : std::nullopt;
        // Index 0 is the template, and an item at the last index could have
        // no palette icon after it.
        if (!parts || !index || *index == 0 || *index >= data::kMaxIndex) {
            warn(QStringLiteral("tblMap row %1 names no map item; left as it is").arg(ctlName));
            continue;
        }
        // The category points into the catalogue, so its distance from the first entry is the
        // position used for sorting and for m_families.
        rows.push_back({int(parts->category - &data::categories()[0]), *index, ctlName,
                        rs->field(QStringLiteral("ItemName")).toString(), rs->field(QStringLiteral("Left")).toDouble(),
                        rs->field(QStringLiteral("Top")).toDouble(), rs->field(QStringLiteral("Width")).toDouble(),
                        rs->field(QStringLiteral("Height")).toDouble()});
    }
    rs->close();

    // In order of category and increasing index, so that every family
    // advances from its palette icon whatever order the rows come in.
    std::sort(rows.begin(), rows.end(),
              [](const StoredItem &a, const StoredItem &b) { return std::tie(a.category, a.index) < std::tie(b.category, b.index); });
    for (const StoredItem &row : rows) {
        ControlFamily *f = m_families[size_t(row.category)];
        // The highest element is the palette icon, and it moves up with each row placed: after row
        // 1 it is 2, after row 2 it is 3.
        const int palette = f->highestIndex().value_or(0);
        // With the icon at 1 and a row for index 3, elements 2 and 3 are made, 3 takes the icon's
        // look and place, and 1 is hidden. RestoreItem then turns 3 into the item and makes 4 the
        // icon.
        if (row.index > palette) {
            // A gap left by a deleted item: the missing elements are made
            // hidden, so that this row is placed at its own index and no
            // later item is ever given its CtlName.
            usrItem *oldPalette = f->element<usrItem>(palette);
            for (int i = palette + 1; i <= row.index; ++i)
                load(f, i);
            usrItem *moved = f->element<usrItem>(row.index);
            moved->setPicture(oldPalette->Picture());
            moved->setText(oldPalette->Text());
            moved->setBounds(oldPalette->Left(), oldPalette->Top(), oldPalette->Width(), oldPalette->Height());
            oldPalette->hide();
        }
        if (!RestoreItem(f, row.index, row.itemName, row.left, row.top, row.width, row.height)) {
            warn(QStringLiteral("tblMap row %1 could not be placed; left as it is").arg(row.ctlName));
            continue;
        }
        // An element made to fill a gap is still hidden at this point, even after it has been
        // given its stored bounds.
        f->element<usrItem>(row.index)->show();
    }
}

namespace {

// The write of one release; the reason when the database refuses it.
QString writeMapItem(clsCurrentDb *db, const QString &ctlName, const QString &itemName, double top, double left,
                     double height, double width)
{
    // Must run inside the transaction SaveMapItem opens, since it writes to two tables. An empty
    // result means success.
    auto rs = db->OpenRecordset(QStringLiteral("Select * From tblMap Where CtlName='") + ctlName + QLatin1Char('\''),
                                adOpenKeyset, adLockOptimistic);
    if (rs->state() != Recordset::adStateOpen)
        return rs->lastError();
    // An existing row is overwritten in place, and one is added only when none matches, so
    // repeated releases of an item keep one row. The chain stops at the first step that fails,
    // before update().
    const bool ok = (rs->recordCount() > 0 || rs->addNew()) && rs->setField(QStringLiteral("CtlName"), ctlName) &&
                    rs->setField(QStringLiteral("ItemName"), itemName) && rs->setField(QStringLiteral("Top"), float(top)) &&
                    rs->setField(QStringLiteral("Left"), float(left)) &&
                    rs->setField(QStringLiteral("Height"), float(height)) &&
                    rs->setField(QStringLiteral("Width"), float(width)) && rs->update();
    if (!ok)
        return rs->lastError();
    rs->close();
    // The control name carries its category's key, which picks the table that needs a record under
    // the item's name.
    for (const Category &c : data::categories()) {
        if (!ctlName.contains(c.key))
            continue;
        if (!EnsureCategoryRecord(c.caption, c.nameColumn, itemName))
            return db->lastError();
    }
    return {};
}

} // namespace

bool EnsureCategoryRecord(const QString &table, const QString &nameColumn, const QString &itemName)
{
    clsCurrentDb *db = CurrentDb();
    // Table and column names cannot be bound as parameters, so they are quoted for the dialect in
    // use; the item name is bound.
    auto rs = db->OpenRecordset(
        QStringLiteral("select * from %1 where %2 = ?").arg(db->dialect().quoted(table), db->dialect().quoted(nameColumn)),
        adOpenKeyset, adLockOptimistic, {itemName});
    bool ok = rs->state() == Recordset::adStateOpen;
    // Records already under the name are written back with the same value, and a new one is added
    // only when there are none.
    if (ok && rs->recordCount() > 0) {
        for (; ok && !rs->eof(); rs->moveNext())
            ok = rs->setField(nameColumn, itemName) && rs->update();
    } else if (ok) {
        ok = rs->addNew() && rs->setField(nameColumn, itemName) && rs->update();
    }
    // The caller gets just false from here; writeMapItem asks the database object for the reason.
    if (!ok)
        db->reportError(rs->lastError());
    rs->close();
    return ok;
}

bool SaveMapItem(const QString &ctlName, const QString &itemName, double top, double left, double height, double width,
                 QWidget *owner)
{
    clsCurrentDb *db = CurrentDb();
    if (!db)
        return false;
    // The row and the record of one release are stored together or not at all.
    QString why;
    // The reason stays empty only when begin, write and commit all succeed. The second condition
    // assigns it before testing it, so commit is not tried after a failed write.
    if (!db->beginTransaction())
        why = db->lastError();
    else if (why = writeMapItem(db, ctlName, itemName, top, left, height, width); why.isEmpty() && !db->commit())
        why = db->lastError();
    if (why.isEmpty())
        return true;
    // The reason was copied before this call, so the report does not depend on what the rollback
    // leaves in lastError().
    db->rollback();
    platform::reportFailure(QStringLiteral("保存地图信息失败, 这次的位置没有保存: "), why, owner);
    return false;
}
