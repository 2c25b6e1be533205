#include "ImportPlan.h"

#include "app/CityDatabase.h"
#include "data/MapItemId.h"
#include "data/SqlDialect.h"
#include "db/Connection.h"
#include "db/Session.h"
#include "exchange/Csv.h"
#include "exchange/Headings.h"
#include "geo/Georeference.h"
#include "map/MapStore.h"

#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <functional>

namespace exchange {
namespace {

// Where the columns of the file are.
struct Header
{
    int category = -1;
    int name = -1;
    int left = -1;
    int top = -1;
    int longitude = -1;
    int latitude = -1;
    QHash<QString, int> fieldAt; // catalogue column -> position in the file
    QStringList fieldOrder;      // the same columns in the file's order
    QStringList notes;

    void addField(const QString &column, int at)
    {
        fieldAt.insert(column, at);
        fieldOrder << column;
    }
};

bool isAnyNameColumn(const QString &column)
{
    for (const data::Category &c : data::categories()) {
        if (c.nameColumn == column)
            return true;
    }
    return false;
}

bool isAnyField(const QString &column)
{
    for (const data::Category &c : data::categories()) {
        if (c.columns.contains(column))
            return true;
    }
    return false;
}

bool named(const QString &heading, const QString &chinese, const char *english)
{
    return heading == chinese || heading.compare(QLatin1String(english), Qt::CaseInsensitive) == 0;
}

Header readHeader(const QStringList &fields)
{
    Header h;
    const QStringList ignored{heading::ctlName, heading::recordNumber, heading::leftPixels, heading::topPixels,
                              heading::widthTwips, heading::heightTwips};
    for (int i = 0; i < fields.size(); ++i) {
        const QString f = fields[i].trimmed();
        int *slot = nullptr;
        if (named(f, heading::category, "category"))
            slot = &h.category;
        else if (named(f, heading::name, "name"))
            slot = &h.name;
        else if (named(f, heading::leftTwips, "left"))
            slot = &h.left;
        else if (named(f, heading::topTwips, "top"))
            slot = &h.top;
        else if (named(f, heading::longitude, "longitude") || named(f, heading::longitude, "lon") ||
                 named(f, heading::longitude, "lng"))
            slot = &h.longitude;
        else if (named(f, heading::latitude, "latitude") || named(f, heading::latitude, "lat"))
            slot = &h.latitude;
        if (f == heading::name)
            h.addField(f, i); // also the name column of most categories
        if (slot) {
            if (*slot < 0)
                *slot = i;
            else
                h.notes << QStringLiteral("列“%1”出现了不止一次，只读第一列").arg(f);
            continue;
        }
        if (ignored.contains(f, Qt::CaseInsensitive) || f.isEmpty())
            continue;
        if (isAnyField(f)) {
            if (h.fieldAt.contains(f))
                h.notes << QStringLiteral("列“%1”出现了不止一次，只读第一列").arg(f);
            else
                h.addField(f, i);
            continue;
        }
        h.notes << QStringLiteral("列“%1”不是任何类别的字段，其内容不导入").arg(f);
    }
    return h;
}

bool hasNameColumn(const Header &h)
{
    if (h.name >= 0)
        return true;
    return std::any_of(h.fieldOrder.begin(), h.fieldOrder.end(), isAnyNameColumn);
}

const data::Category *categoryNamed(const QString &text)
{
    for (const data::Category &c : data::categories()) {
        if (c.caption == text || c.key == text)
            return &c;
    }
    return nullptr;
}

QString itemKey(const data::Category *c, const QString &name)
{
    return c->key + QChar(0x1f) + name;
}

// What the database holds before the import: the items by category and
// name, and the names of every category's records.
struct Existing
{
    QHash<QString, QString> items; // itemKey -> CtlName
    QHash<const data::Category *, QSet<QString>> recordNames;
};

bool readExisting(const QSqlDatabase &db, Existing *existing, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const auto failed = [&] {
        *error = QStringLiteral("读取数据库失败：") + db::describeFailure(db, q.lastError());
        return false;
    };
    if (!q.exec(QStringLiteral("SELECT CtlName, ItemName FROM tblMap")))
        return failed();
    while (q.next()) {
        const QString ctl = q.value(0).toString();
        if (const auto parts = data::splitCtlName(ctl))
            existing->items.insert(itemKey(parts->category, q.value(1).toString()), ctl);
    }
    const data::SqlDialect &d = db::dialectOf(db);
    for (const data::Category &c : data::categories()) {
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2").arg(d.quoted(c.nameColumn), d.quoted(c.caption))))
            return failed();
        QSet<QString> &names = existing->recordNames[&c];
        while (q.next())
            names.insert(q.value(0).toString());
    }
    return true;
}

// A row's record follows the placement: added unless a record of that name
// exists. A record that an earlier row of this file added counts as existing
// only for rows without fields of their own.
class RecordRule
{
public:
    ImportRow::Record decide(const ImportRow &row, const std::function<bool()> &existsInDatabase)
    {
        QSet<QString> &added = m_added[row.category];
        if (added.contains(row.name))
            return row.fields.isEmpty() ? ImportRow::Record::Added : ImportRow::Record::Add;
        if (existsInDatabase())
            return ImportRow::Record::Existing;
        added.insert(row.name);
        return ImportRow::Record::Add;
    }

private:
    QHash<const data::Category *, QSet<QString>> m_added;
};

QString valueAt(const QStringList &fields, int at)
{
    return at >= 0 && at < fields.size() ? fields[at] : QString();
}

bool allEmpty(const QStringList &fields)
{
    for (const QString &f : fields) {
        if (!f.trimmed().isEmpty())
            return false;
    }
    return true;
}

// The position in the column, or a problem.
std::optional<double> readPosition(const QString &text, const QString &column, QStringList *problems)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(value))
        return value;
    problems->append(text.trimmed().isEmpty() ? QStringLiteral("位置不是数字：%1为空").arg(column)
                                              : QStringLiteral("位置不是数字：%1为“%2”").arg(column, text));
    return std::nullopt;
}

void readName(const Header &h, const QStringList &fields, ImportRow *row)
{
    if (row->category && h.fieldAt.contains(row->category->nameColumn))
        row->name = valueAt(fields, h.fieldAt.value(row->category->nameColumn));
    if (row->name.trimmed().isEmpty())
        row->name = valueAt(fields, h.name);
    if (row->name.trimmed().isEmpty())
        row->problems << QStringLiteral("缺少名称");
}

void readFields(const Header &h, const QStringList &fields, ImportRow *row)
{
    const data::Category &c = *row->category;
    for (const QString &column : h.fieldOrder) {
        const QString value = valueAt(fields, h.fieldAt.value(column));
        if (value.isEmpty() || column == c.nameColumn || isAnyNameColumn(column))
            continue;
        if (c.columns.contains(column))
            row->fields.insert(column, value);
        else
            row->notes << QStringLiteral("“%1”不是%2的字段，该值不导入").arg(column, c.caption);
    }
}

// A place given in degrees: the item's corner, so that its icon's centre
// stands there; a problem when the map cannot say where that is.
void readDegrees(const Header &h, const QStringList &f, const geo::GeoFrame *frame, ImportRow *row)
{
    const QString lon = valueAt(f, h.longitude).trimmed();
    const QString lat = valueAt(f, h.latitude).trimmed();
    if (lon.isEmpty() && lat.isEmpty())
        return;
    row->placed = true;
    bool okLon = false, okLat = false;
    const QPointF degrees(lon.toDouble(&okLon), lat.toDouble(&okLat));
    if (!okLon || !okLat || !std::isfinite(degrees.x()) || !std::isfinite(degrees.y())) {
        row->problems << QStringLiteral("经纬度不是数字：“%1”，“%2”").arg(lon, lat);
        return;
    }
    if (!frame) {
        row->problems << QStringLiteral("地图没有配准，不能按经纬度放置（功能信息 › 地图配准…）");
        return;
    }
    const auto twips = frame->twipsOfLonLat(degrees);
    const QSize picture = frame->georeference().pictureSize;
    const auto pixel = twips ? std::optional<QPointF>(frame->pixelOfTwips(*twips)) : std::nullopt;
    if (!pixel || pixel->x() < 0 || pixel->y() < 0 || pixel->x() > picture.width() || pixel->y() > picture.height()) {
        row->problems << QStringLiteral("位置在地图图片以外（经度 %1，纬度 %2）").arg(lon, lat);
        return;
    }
    row->left = twips->x() - geo::kAnchorLeft;
    row->top = twips->y() - geo::kAnchorTop;
}

ImportRow readRow(const Header &h, int headerSize, const CsvRecord &record, const Existing &existing,
                  const geo::GeoFrame *frame)
{
    ImportRow row;
    row.line = record.line;
    const QStringList &f = record.fields;
    if (record.unterminated)
        row.problems << QStringLiteral("引号没有闭合（从本行直到文件末尾）");
    if (!allEmpty(f.mid(headerSize)))
        row.problems << QStringLiteral("字段比表头多");

    row.categoryText = valueAt(f, h.category).trimmed();
    row.category = categoryNamed(row.categoryText);
    if (row.categoryText.isEmpty())
        row.problems << QStringLiteral("缺少类别");
    else if (!row.category)
        row.problems << QStringLiteral("未知类别“%1”").arg(row.categoryText);
    readName(h, f, &row);

    const QString left = valueAt(f, h.left);
    const QString top = valueAt(f, h.top);
    if (!left.trimmed().isEmpty() || !top.trimmed().isEmpty()) {
        const auto l = readPosition(left, heading::leftTwips, &row.problems);
        const auto t = readPosition(top, heading::topTwips, &row.problems);
        row.placed = true;
        row.left = l.value_or(0);
        row.top = t.value_or(0);
    } else {
        readDegrees(h, f, frame, &row);
    }
    if (!row.category)
        return row;
    readFields(h, f, &row);
    if (row.placed && !row.name.trimmed().isEmpty()) {
        const QString same = existing.items.value(itemKey(row.category, row.name));
        if (!same.isEmpty())
            row.problems << QStringLiteral("与已有图标重复（%1，同类别同名）").arg(same);
    }
    return row;
}

} // namespace

int ImportPlan::itemCount() const
{
    int n = 0;
    for (const ImportRow &r : rows)
        n += r.importable() && r.placed;
    return n;
}

int ImportPlan::recordCount() const
{
    int n = 0;
    for (const ImportRow &r : rows)
        n += r.importable() && r.record == ImportRow::Record::Add;
    return n;
}

int ImportPlan::skippedCount() const
{
    int n = 0;
    for (const ImportRow &r : rows)
        n += !r.importable();
    return n;
}

QStringList ImportPlan::messages() const
{
    QStringList out;
    const auto add = [&out](int line, const QString &text) { out << QStringLiteral("第%1行：%2").arg(line).arg(text); };
    for (const QString &n : headerNotes) {
        if (headerLine > 0)
            add(headerLine, n);
        else
            out << QStringLiteral("字段：") + n;
    }
    for (const ImportRow &r : rows) {
        for (const QString &p : r.problems)
            add(r.line, p);
        for (const QString &n : r.notes)
            add(r.line, n);
    }
    return out;
}

bool planImport(const QByteArray &bytes, const QSqlDatabase &db, ImportPlan *plan, QString *error,
                const geo::GeoFrame *frame)
{
    *plan = {};
    const auto decoded = decodeCsv(bytes, error);
    if (!decoded)
        return false;
    const QChar separator = detectSeparator(decoded->text);
    if (!planImportRecords(parseCsv(decoded->text, separator), db, plan, error, frame))
        return false;
    plan->encoding = decoded->encoding;
    plan->separator = separator;
    return true;
}

bool planImportRecords(const QList<CsvRecord> &records, const QSqlDatabase &db, ImportPlan *plan, QString *error,
                       const geo::GeoFrame *frame, const QHash<int, QStringList> &problems)
{
    *plan = {};
    if (records.isEmpty()) {
        *error = QStringLiteral("文件是空的。");
        return false;
    }
    const Header header = readHeader(records.front().fields);
    plan->headerLine = records.front().line;
    if (header.category < 0 || !hasNameColumn(header)) {
        *error = QStringLiteral("第%1行不是可以导入的表头：需要“类别”列和“名称”列（或 category、name）。")
                     .arg(plan->headerLine);
        return false;
    }
    plan->headerNotes = header.notes;

    Existing existing;
    if (!readExisting(db, &existing, error))
        return false;
    RecordRule rule;
    const int headerSize = int(records.front().fields.size());
    for (qsizetype i = 1; i < records.size(); ++i) {
        if (allEmpty(records[i].fields) && !records[i].unterminated)
            continue;
        ImportRow row = readRow(header, headerSize, records[i], existing, frame);
        row.problems += problems.value(row.line);
        if (row.importable()) {
            row.record = rule.decide(row, [&] { return existing.recordNames.value(row.category).contains(row.name); });
            if (row.record == ImportRow::Record::Existing && !row.fields.isEmpty())
                row.notes << QStringLiteral("已有同名记录，保留原记录，本行的其他字段不导入");
        }
        plan->rows << std::move(row);
    }
    return true;
}

namespace {

// Inside the store's write transaction: the items through the map's own
// claim of a CtlName, the records as the preview planned them.
class Writer
{
public:
    explicit Writer(map::MapStore &store) : m_store(store), m_db(store.db()), m_dialect(db::dialectOf(m_db)) {}

    bool write(const ImportPlan &plan, ImportResult *result)
    {
        if (!readHighestIndexes())
            return false;
        RecordRule rule;
        for (const ImportRow &row : plan.rows) {
            if (!row.importable())
                continue;
            if (row.placed && !placeItem(row, &result->ctlNames))
                return false;
            bool ok = true;
            const auto exists = [&] {
                ok = m_store.lockName(row.category->caption, row.name, &m_error);
                return ok && recordExists(row, &ok);
            };
            if (rule.decide(row, exists) == ImportRow::Record::Add && ok) {
                ok = addRecord(row);
                ++result->records;
            }
            if (!ok)
                return false;
        }
        return true;
    }

    QString error() const { return m_error; }

private:
    bool fail(const QSqlQuery &q)
    {
        m_error = db::describeFailure(m_db, q.lastError());
        return false;
    }

    bool readHighestIndexes()
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT CtlName FROM tblMap")))
            return fail(q);
        while (q.next()) {
            const auto parts = data::splitCtlName(q.value(0).toString());
            const auto index = parts ? data::parseIndex(parts->remainder) : std::nullopt;
            if (index)
                m_next[parts->category] = qMax(m_next.value(parts->category, 1), *index + 1);
        }
        return !q.lastError().isValid() || fail(q);
    }

    bool placeItem(const ImportRow &row, QStringList *ctlNames)
    {
        const int index = m_next.value(row.category, 1);
        // The last index is the palette icon's: an item there would leave
        // its family without one, and the map does not place it.
        if (index >= data::kMaxIndex) {
            m_error = QStringLiteral("%1的图标编号已用完（最多到%2），不能再添加图标（第%3行）。")
                          .arg(row.category->caption)
                          .arg(data::kMaxIndex - 1)
                          .arg(row.line);
            return false;
        }
        // Another clerk may have taken the index since it was read: the
        // store then claims the family's next free one.
        const int category = int(row.category - data::categories().data());
        const QRectF rect(row.left, row.top, data::kItemWidth, data::kItemHeight);
        int stored = index;
        qint64 stamp = 0;
        if (!m_store.insertNew(category, index, index, row.name, rect, &stored, &stamp, &m_error,
                               map::MapStore::Numbers::AsGiven))
            return false;
        m_next[row.category] = stored + 1;
        *ctlNames << data::ctlName(row.category->key, stored);
        return true;
    }

    // One prepared statement a category and purpose: an import of many
    // rows is not parsed again for each of them.
    QSqlQuery &prepared(QHash<const data::Category *, QSqlQuery> &cache, const data::Category &c,
                        const std::function<QString()> &sql)
    {
        auto it = cache.find(&c);
        if (it == cache.end()) {
            it = cache.insert(&c, QSqlQuery(m_db));
            it->prepare(sql());
        }
        return *it;
    }

    bool recordExists(const ImportRow &row, bool *ok)
    {
        const data::Category &c = *row.category;
        QSqlQuery &q = prepared(m_existsQueries, c, [&] {
            return QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1")
                .arg(m_dialect.quoted(c.caption), m_dialect.quoted(c.nameColumn));
        });
        q.addBindValue(row.name);
        if (!q.exec()) {
            *ok = fail(q);
            return false;
        }
        const bool found = q.next();
        q.finish();
        return found;
    }

    bool addRecord(const ImportRow &row)
    {
        const data::Category &c = *row.category;
        QStringList columns{m_dialect.quoted(c.nameColumn)};
        QVariantList values{row.name};
        for (const QString &column : c.columns) {
            if (column == heading::recordNumber || column == c.nameColumn)
                continue;
            columns << m_dialect.quoted(column);
            const auto it = row.fields.find(column);
            values << (it == row.fields.end() ? QVariant() : QVariant(*it));
        }
        QSqlQuery &q = prepared(m_insertQueries, c, [&] {
            QStringList marks;
            for (qsizetype i = 0; i < columns.size(); ++i)
                marks << QStringLiteral("?");
            return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(m_dialect.quoted(c.caption), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        });
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec() || fail(q);
    }

    map::MapStore &m_store;
    QSqlDatabase m_db;
    const data::SqlDialect &m_dialect;
    QHash<const data::Category *, int> m_next; // the next free index per category
    QHash<const data::Category *, QSqlQuery> m_existsQueries;
    QHash<const data::Category *, QSqlQuery> m_insertQueries;
    QString m_error;
};

} // namespace

bool commitImport(db::Session &session, const ImportPlan &plan, ImportResult *result, QString *error)
{
    *result = {};
    map::MapStore &store = session.keep<map::MapStore>();
    ImportResult written;
    // A write that met another clerk's lock is tried again from the start.
    const bool ok = store.write(
        [&](QString *why) {
            written = {};
            Writer writer(store);
            if (writer.write(plan, &written))
                return true;
            *why = writer.error();
            return false;
        },
        error);
    if (ok)
        *result = written;
    return ok;
}

} // namespace exchange
