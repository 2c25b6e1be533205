#include "ImportPlan.h"

#include "app/CityDatabase.h"
#include "data/MapItemId.h"
#include "data/SqlDialect.h"
#include "db/Connection.h"
#include "db/Session.h"
#include "db/Statement.h"
#include "exchange/Csv.h"
#include "exchange/Headings.h"
#include "geo/Georeference.h"
#include "map/MapStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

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
    // What each row asks of the columns, worked out once: by field (in
    // fieldOrder) whether it is some category's name column and which
    // categories have it (a bit each), and by category where its own name
    // column is (-1: not in the file).
    std::vector<bool> anyName;
    std::vector<quint32> ofCategories;
    std::vector<int> nameAt;

    void addField(const QString &column, int at)
    {
        fieldAt.insert(column, at);
        fieldOrder << column;
    }
    void finish();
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

void Header::finish()
{
    const auto &all = data::categories();
    for (const QString &column : std::as_const(fieldOrder)) {
        anyName.push_back(isAnyNameColumn(column));
        quint32 bits = 0;
        for (size_t i = 0; i < all.size(); ++i)
            bits |= all[i].columns.contains(column) ? 1u << i : 0u;
        ofCategories.push_back(bits);
    }
    for (const data::Category &c : all)
        nameAt.push_back(fieldAt.value(c.nameColumn, -1));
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
    h.finish();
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
    static const QHash<QString, const data::Category *> byText = [] {
        QHash<QString, const data::Category *> all;
        for (const data::Category &c : data::categories()) {
            all.insert(c.caption, &c);
            all.insert(c.key, &c);
        }
        return all;
    }();
    return byText.value(text);
}

int indexOf(const data::Category &c)
{
    return int(&c - data::categories().data());
}

// A 64-bit hash of a name of a category (FNV-1a over its UTF-16): what
// the plan keeps of the names it has seen, instead of the names.
quint64 nameHash(const data::Category *c, QStringView name)
{
    quint64 h = 0xcbf29ce484222325ULL;
    // The category first, as a unit of its own: mixed into the first
    // character it would make pairs of names of two categories collide.
    h ^= quint64(c ? c - data::categories().data() + 1 : 0);
    h *= 0x100000001b3ULL;
    for (const QChar ch : name) {
        h ^= ch.unicode();
        h *= 0x100000001b3ULL;
    }
    return h;
}

QString valueAt(const QStringList &fields, int at)
{
    return at >= 0 && at < fields.size() ? fields[at] : QString();
}

// Whether the fields from `from` on hold nothing but blanks.
bool allEmpty(const QStringList &fields, qsizetype from = 0)
{
    for (qsizetype i = from; i < fields.size(); ++i) {
        if (!QStringView(fields[i]).trimmed().isEmpty())
            return false;
    }
    return true;
}

// What the database engine can hold of a row, found before anything is
// written: otherwise the server refuses the whole import's transaction at
// the row, in its own words.
struct EngineLimits
{
    // tblMap's positions: REAL, on the server a 4-byte float.
    double largestPosition = std::numeric_limits<double>::max();
    // A name is in an index (tblMap.ItemName, the category's name column):
    // a btree entry of the server holds at most 2704 bytes, with its header.
    qsizetype longestNameBytes = -1; // -1: no limit
    // The server's text holds no NUL character.
    bool takesNul = true;
    QString engine;

    static EngineLimits of(const QSqlDatabase &db)
    {
        EngineLimits l;
        if (db::dialectOf(db).isServer()) {
            l.largestPosition = std::numeric_limits<float>::max();
            l.longestNameBytes = 2000;
            l.takesNul = false;
            l.engine = QStringLiteral("数据库服务器");
        } else {
            l.engine = QStringLiteral("数据库文件");
        }
        return l;
    }
};

// The position in the column, or a problem.
std::optional<double> readPosition(const QString &text, const QString &column, const EngineLimits &limits,
                                   QStringList *problems)
{
    bool ok = false;
    const QStringView trimmed = QStringView(text).trimmed();
    const double value = trimmed.toDouble(&ok);
    if (ok && std::isfinite(value) && std::abs(value) <= limits.largestPosition)
        return value;
    if (ok && std::isfinite(value))
        problems->append(QStringLiteral("位置超出%1能保存的范围：%2为“%3”（最大约 %4）")
                             .arg(limits.engine, column, trimmed.toString(), QString::number(limits.largestPosition, 'g', 2)));
    else
        problems->append(trimmed.isEmpty() ? QStringLiteral("位置不是数字：%1为空").arg(column)
                                           : QStringLiteral("位置不是数字：%1为“%2”").arg(column, text));
    return std::nullopt;
}

// The name and the fields the engine cannot hold.
void checkHeld(const EngineLimits &limits, ImportRow *row)
{
    const qsizetype bytes = row->name.toUtf8().size();
    if (limits.longestNameBytes >= 0 && bytes > limits.longestNameBytes)
        row->problems << QStringLiteral("名称太长：%1 字节，%2的索引最多能保存 %3 字节")
                             .arg(bytes)
                             .arg(limits.engine)
                             .arg(limits.longestNameBytes);
    if (limits.takesNul)
        return;
    const QChar nul(0);
    if (row->name.contains(nul))
        row->problems << QStringLiteral("名称含有空字符（NUL），%1不能保存").arg(limits.engine);
    for (auto it = row->fields.cbegin(); it != row->fields.cend(); ++it)
        if (it.value().contains(nul))
            row->problems << QStringLiteral("“%1”含有空字符（NUL），%2不能保存").arg(it.key(), limits.engine);
}

void readName(const Header &h, const QStringList &fields, ImportRow *row)
{
    if (row->category && h.nameAt[size_t(indexOf(*row->category))] >= 0)
        row->name = valueAt(fields, h.nameAt[size_t(indexOf(*row->category))]);
    if (QStringView(row->name).trimmed().isEmpty())
        row->name = valueAt(fields, h.name);
    if (QStringView(row->name).trimmed().isEmpty())
        row->problems << QStringLiteral("缺少名称");
}

void readFields(const Header &h, const QStringList &fields, ImportRow *row)
{
    const data::Category &c = *row->category;
    const quint32 bit = 1u << indexOf(c);
    for (qsizetype i = 0; i < h.fieldOrder.size(); ++i) {
        const QString &column = h.fieldOrder[i];
        const QString value = valueAt(fields, h.fieldAt.value(column));
        if (value.isEmpty() || h.anyName[size_t(i)])
            continue;
        if (h.ofCategories[size_t(i)] & bit)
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

ImportRow readRow(const Header &h, int headerSize, const CsvRecord &record, const geo::GeoFrame *frame,
                  const EngineLimits &limits)
{
    ImportRow row;
    row.line = record.line;
    const QStringList &f = record.fields;
    if (record.tooLong) {
        row.problems << QStringLiteral("从本行起的内容超过%1个字符而没有结束，本行和以后的内容都不导入")
                            .arg(CsvReader::kMaxRecordChars);
        return row;
    }
    if (record.unterminated)
        row.problems << QStringLiteral("引号没有闭合（从本行直到文件末尾）");
    if (!allEmpty(f, headerSize))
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
        const auto l = readPosition(left, heading::leftTwips, limits, &row.problems);
        const auto t = readPosition(top, heading::topTwips, limits, &row.problems);
        row.placed = true;
        row.left = l.value_or(0);
        row.top = t.value_or(0);
        row.leftText = left.trimmed();
        row.topText = top.trimmed();
    } else {
        readDegrees(h, f, frame, &row);
    }
    if (row.category)
        readFields(h, f, &row);
    checkHeld(limits, &row);
    return row;
}

// The records of a CSV file or of bytes held, read as the import reads them.
class CsvSource : public ImportSource
{
public:
    explicit CsvSource(std::unique_ptr<QIODevice> device, QString name = {})
        : m_device(std::move(device)), m_name(std::move(name)), m_reader(m_device.get())
    {
    }

    bool start(QString *error) override
    {
        // Opened afresh for every pass: a file replaced or removed since is
        // not read through the old handle.
        m_device->close();
        if (!m_device->open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("文件“%1”打不开：%2").arg(m_name, m_device->errorString());
            return false;
        }
        m_size = qMax<qint64>(1, m_device->size());
        if (!m_started) {
            m_started = m_reader.start(error);
            return m_started;
        }
        if (!m_reader.restart()) {
            *error = m_reader.error();
            return false;
        }
        return true;
    }
    bool next(CsvRecord *record) override { return m_reader.next(record); }
    void finish() override { m_device->close(); }
    QString error() const override { return m_reader.error(); }
    double done() const override { return double(m_reader.bytesRead()) / double(m_size); }
    QByteArray fingerprint() const override { return m_reader.fingerprint(); }
    QString encoding() const override { return m_reader.encoding(); }
    QChar separator() const override { return m_reader.separator(); }

private:
    std::unique_ptr<QIODevice> m_device;
    QString m_name;
    CsvReader m_reader;
    qint64 m_size = 1;
    bool m_started = false;
};

class RecordsSource : public ImportSource
{
public:
    RecordsSource(QList<CsvRecord> records, QHash<int, QStringList> problems)
        : m_records(std::move(records)), m_problems(std::move(problems))
    {
    }

    bool start(QString *) override
    {
        m_at = 0;
        return true;
    }
    bool next(CsvRecord *record) override
    {
        if (m_at >= m_records.size())
            return false;
        *record = m_records[m_at++];
        return true;
    }
    QString error() const override { return {}; }
    double done() const override { return m_records.isEmpty() ? 1.0 : double(m_at) / double(m_records.size()); }
    QStringList problemsAt(int line) const override { return m_problems.value(line); }

private:
    QList<CsvRecord> m_records;
    QHash<int, QStringList> m_problems;
    qsizetype m_at = 0;
};

// How often a pass tells its progress: every this many rows.
constexpr int kProgressRows = 2048;

bool stopped(const ImportProgress &progress, const ImportSource &source, int row)
{
    return progress && row % kProgressRows == 0 && !progress(source.done());
}

// The first record of the source: the headings.
bool readHeadings(ImportSource &source, Header *header, CsvRecord *headings, QString *error)
{
    if (!source.start(error))
        return false;
    if (!source.next(headings)) {
        *error = source.error().isEmpty() ? QStringLiteral("文件是空的。") : source.error();
        return false;
    }
    *header = readHeader(headings->fields);
    if (header->category < 0 || !hasNameColumn(*header)) {
        *error = QStringLiteral("第%1行不是可以导入的表头：需要“类别”列和“名称”列（或 category、name）。")
                     .arg(headings->line);
        return false;
    }
    return true;
}

// The names of a category an import has seen, exactly, in little memory:
// each name once, as UTF-8 in one block, found by its hash.
class NameSet
{
public:
    // True when the name was not there before.
    bool insert(const data::Category *c, QStringView name)
    {
        const quint64 hash = nameHash(c, name);
        const QByteArray bytes = name.toUtf8();
        const auto it = m_first.constFind(hash);
        if (it == m_first.constEnd()) {
            m_first.insert(hash, add(bytes));
            return true;
        }
        if (at(*it) == bytes)
            return false;
        // Two names of one hash: the later ones are looked through in turn.
        for (const auto &[h, offset] : m_others) {
            if (h == hash && at(offset) == bytes)
                return false;
        }
        m_others.emplace_back(hash, add(bytes));
        return true;
    }

private:
    qsizetype add(const QByteArray &bytes)
    {
        const qsizetype offset = m_names.size();
        const quint32 length = quint32(bytes.size());
        m_names.append(reinterpret_cast<const char *>(&length), sizeof length);
        m_names.append(bytes);
        return offset;
    }
    QByteArrayView at(qsizetype offset) const
    {
        quint32 length = 0;
        memcpy(&length, m_names.constData() + offset, sizeof length);
        return QByteArrayView(m_names.constData() + offset + qsizetype(sizeof length), qsizetype(length));
    }

    QHash<quint64, qsizetype> m_first;
    std::vector<std::pair<quint64, qsizetype>> m_others;
    QByteArray m_names;
};

// What the database holds before the import, as the plan needs it: the
// hashes of the items' names (with their CtlName's category and index) and
// of every category's record names. A hash that matches is asked of the
// database, so that a row is never taken for a duplicate by a hash alone.
class Existing
{
public:
    explicit Existing(const QSqlDatabase &db) : m_db(db), m_dialect(db::dialectOf(db)) {}

    bool read(QString *error)
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT CtlName, ItemName FROM tblMap")))
            return failed(q, error);
        while (q.next()) {
            if (const auto parts = data::splitCtlName(q.value(0).toString()))
                m_items.insert(nameHash(parts->category, q.value(1).toString()));
        }
        for (const data::Category &c : data::categories()) {
            if (!q.exec(QStringLiteral("SELECT %1 FROM %2").arg(m_dialect.quoted(c.nameColumn), m_dialect.quoted(c.caption))))
                return failed(q, error);
            while (q.next())
                m_records.insert(nameHash(&c, q.value(0).toString()));
        }
        return true;
    }

    // The CtlName of an item of the category with that name; empty when none.
    QString itemNamed(const data::Category *c, const QString &name, QString *error)
    {
        if (!m_items.contains(nameHash(c, name)))
            return {};
        QSqlQuery &q = query(m_itemQuery, QStringLiteral("SELECT CtlName FROM tblMap WHERE ItemName = ?"));
        q.addBindValue(name);
        if (!q.exec()) {
            failed(q, error);
            return {};
        }
        QString found;
        while (found.isEmpty() && q.next()) {
            const QString ctl = q.value(0).toString();
            if (const auto parts = data::splitCtlName(ctl); parts && parts->category == c)
                found = ctl;
        }
        q.finish();
        return found;
    }

    bool recordNamed(const data::Category *c, const QString &name, QString *error)
    {
        if (!m_records.contains(nameHash(c, name)))
            return false;
        QSqlQuery &q = query(m_recordQueries[c], QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1")
                                                     .arg(m_dialect.quoted(c->caption), m_dialect.quoted(c->nameColumn)));
        q.addBindValue(name);
        if (!q.exec()) {
            failed(q, error);
            return false;
        }
        const bool found = q.next();
        q.finish();
        return found;
    }

private:
    bool failed(const QSqlQuery &q, QString *error)
    {
        *error = QStringLiteral("读取数据库失败：") + db::describeFailure(m_db, q.lastError());
        return false;
    }
    QSqlQuery &query(std::optional<QSqlQuery> &slot, const QString &sql)
    {
        if (!slot) {
            slot.emplace(m_db);
            slot->prepare(sql);
        }
        return *slot;
    }

    QSqlDatabase m_db;
    const data::SqlDialect &m_dialect;
    QSet<quint64> m_items;
    QSet<quint64> m_records;
    std::optional<QSqlQuery> m_itemQuery;
    QHash<const data::Category *, std::optional<QSqlQuery>> m_recordQueries;
};

void addMessages(ImportPlan *plan, const ImportRow &row)
{
    for (const QStringList *list : {&row.problems, &row.notes}) {
        for (const QString &text : *list) {
            if (plan->rowMessages.size() < ImportPlan::kMessagesShown)
                plan->rowMessages << QStringLiteral("第%1行：%2").arg(row.line).arg(text);
            else
                ++plan->messagesLeftOut;
        }
    }
}

} // namespace

QStringList ImportSource::problemsAt(int) const
{
    return {};
}

QByteArray ImportSource::fingerprint() const
{
    return {};
}

QString ImportSource::encoding() const
{
    return {};
}

QChar ImportSource::separator() const
{
    return QLatin1Char(',');
}

std::shared_ptr<ImportSource> csvFileSource(const QString &path)
{
    return std::make_shared<CsvSource>(std::make_unique<QFile>(path), QDir::toNativeSeparators(path));
}

std::shared_ptr<ImportSource> csvBytesSource(const QByteArray &bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    return std::make_shared<CsvSource>(std::move(buffer));
}

std::shared_ptr<ImportSource> recordsSource(QList<CsvRecord> records, QHash<int, QStringList> problems)
{
    return std::make_shared<RecordsSource>(std::move(records), std::move(problems));
}

QStringList ImportPlan::messages() const
{
    QStringList out;
    for (const QString &n : headerNotes)
        out << (headerLine > 0 ? QStringLiteral("第%1行：%2").arg(headerLine).arg(n) : QStringLiteral("字段：") + n);
    out += rowMessages;
    if (messagesLeftOut > 0)
        out << QStringLiteral("……另有%1条问题和提示没有列出。").arg(messagesLeftOut);
    return out;
}

bool planImport(const QByteArray &bytes, const QSqlDatabase &db, ImportPlan *plan, QString *error,
                const geo::GeoFrame *frame)
{
    return planImportSource(csvBytesSource(bytes), db, plan, error, frame);
}

bool planImportRecords(const QList<CsvRecord> &records, const QSqlDatabase &db, ImportPlan *plan, QString *error,
                       const geo::GeoFrame *frame, const QHash<int, QStringList> &problems)
{
    if (records.isEmpty()) {
        *plan = {};
        *error = QStringLiteral("文件是空的。");
        return false;
    }
    if (!planImportSource(recordsSource(records, problems), db, plan, error, frame))
        return false;
    return true;
}

bool planImportSource(std::shared_ptr<ImportSource> source, const QSqlDatabase &db, ImportPlan *plan, QString *error,
                      const geo::GeoFrame *frame, const ImportProgress &progress, bool *cancelled)
{
    *plan = {};
    if (cancelled)
        *cancelled = false;
    const auto over = qScopeGuard([s = source.get()] { s->finish(); });
    Header header;
    CsvRecord record;
    if (!readHeadings(*source, &header, &record, error))
        return false;
    plan->headerLine = record.line;
    plan->headerNotes = header.notes;
    plan->encoding = source->encoding();
    plan->separator = source->separator();
    const int headerSize = int(record.fields.size());
    const EngineLimits limits = EngineLimits::of(db);

    // What the database holds is read from here on: a write pass that finds
    // the file as it was then may take the plan's word for each record.
    plan->mark = db::changeMark(db);
    Existing existing(db);
    if (!existing.read(error))
        return false;
    // The names an earlier row of the file adds a record of.
    NameSet added;
    while (source->next(&record)) {
        if (allEmpty(record.fields) && !record.unterminated && !record.tooLong)
            continue;
        if (stopped(progress, *source, plan->rowCount)) {
            if (cancelled)
                *cancelled = true;
            *error = QStringLiteral("已取消。");
            return false;
        }
        ImportRow row = readRow(header, headerSize, record, frame, limits);
        row.problems += source->problemsAt(row.line);
        if (row.category && row.placed && !row.name.trimmed().isEmpty()) {
            QString why;
            const QString same = existing.itemNamed(row.category, row.name, &why);
            if (!why.isEmpty()) {
                *error = why;
                return false;
            }
            if (!same.isEmpty())
                row.problems << QStringLiteral("与已有图标重复（%1，同类别同名）").arg(same);
        }
        if (row.importable()) {
            // A row's record follows the placement: added unless a record
            // of that name exists. One that an earlier row of this file
            // added counts as existing only for rows without fields of
            // their own.
            QString why;
            if (!added.insert(row.category, row.name)) {
                row.record = row.fields.isEmpty() ? ImportRow::Record::Added : ImportRow::Record::Add;
            } else if (existing.recordNamed(row.category, row.name, &why)) {
                row.record = ImportRow::Record::Existing;
                if (!row.fields.isEmpty())
                    row.notes << QStringLiteral("已有同名记录，保留原记录，本行的其他字段不导入");
            } else if (!why.isEmpty()) {
                *error = why;
                return false;
            }
            plan->items += row.placed;
            plan->records += row.record == ImportRow::Record::Add;
        } else {
            ++plan->skipped;
        }
        plan->fates.push_back(!row.importable()                           ? ImportPlan::LeftOut
                              : row.record == ImportRow::Record::Add ? ImportPlan::RecordAdded
                                                                     : ImportPlan::RecordKept);
        addMessages(plan, row);
        ++plan->rowCount;
        if (plan->rows.size() < ImportPlan::kRowsShown)
            plan->rows << std::move(row);
        if (record.tooLong)
            break;
    }
    if (!source->error().isEmpty()) {
        *error = source->error();
        return false;
    }
    plan->fingerprint = source->fingerprint();
    if (frame)
        plan->georeference = frame->georeference();
    plan->source = std::move(source);
    return true;
}

namespace {

// Inside the store's write transaction: the items through the map's own
// claim of a CtlName, the records as the plan planned them.
class Writer
{
public:
    Writer(map::MapStore &store, ImportResult *result)
        : m_store(store), m_db(store.db()), m_dialect(db::dialectOf(m_db)), m_result(result)
    {
    }

    bool write(const ImportPlan &plan, const ImportProgress &progress, bool *cancelled)
    {
        ImportSource &source = *plan.source;
        const auto over = qScopeGuard([&source] { source.finish(); });
        Header header;
        CsvRecord record;
        if (!readHeadings(source, &header, &record, &m_error)) {
            m_changed = true;
            return false;
        }
        if (!readHighestIndexes() || !readMoment(&m_result->stampsAbove))
            return false;
        // Nobody wrote to the file since the plan read it: its word on
        // each record holds, and is not asked again row by row.
        m_planHolds = plan.mark.known() && db::changeMark(m_db) == plan.mark;
        const int headerSize = int(record.fields.size());
        std::unique_ptr<geo::GeoFrame> frame =
            plan.georeference ? std::make_unique<geo::GeoFrame>(*plan.georeference) : nullptr;
        const EngineLimits limits = EngineLimits::of(m_db);
        size_t at = 0;
        while (source.next(&record)) {
            if (allEmpty(record.fields) && !record.unterminated && !record.tooLong)
                continue;
            if (stopped(progress, source, int(at))) {
                *cancelled = true;
                m_error = QStringLiteral("已取消。");
                return false;
            }
            if (at >= plan.fates.size())
                return changedSource();
            const ImportPlan::Fate fate = plan.fates[at++];
            if (fate == ImportPlan::LeftOut)
                continue;
            const ImportRow row = readRow(header, headerSize, record, frame.get(), limits);
            if (!row.importable())
                return changedSource();
            if (row.placed && !placeItem(row))
                return false;
            if (m_planHolds ? fate == ImportPlan::RecordAdded && !addRecord(row, true) : !addRecordOf(row))
                return false;
        }
        if (!source.error().isEmpty()) {
            m_error = source.error();
            return false;
        }
        if (at != plan.fates.size() || source.fingerprint() != plan.fingerprint)
            return changedSource();
        return readMoment(&m_result->stampsUpTo);
    }

    QString error() const { return m_error; }
    bool sourceChanged() const { return m_changed; }

private:
    bool fail(const QSqlQuery &q)
    {
        m_error = db::describeFailure(m_db, q.lastError());
        return false;
    }

    bool changedSource()
    {
        m_changed = true;
        m_error = QStringLiteral("文件在预览之后改变了，没有导入。请重新导入。");
        return false;
    }

    // Where the map's changes stand: the stamps of the items made from now
    // on are above it.
    bool readMoment(qint64 *stamp)
    {
        QSqlQuery q(m_db);
        if (!q.exec(m_dialect.isServer()
                        ? QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END FROM tblMapLive_seq")
                                         : QStringLiteral("SELECT coalesce(max(Seq), 0) FROM tblMapLive")) ||
            !q.next())
            return fail(q);
        *stamp = q.value(0).toLongLong();
        return true;
    }

    bool readHighestIndexes()
    {
        for (const data::Category &c : data::categories()) {
            int highest = 0;
            if (!m_store.familyHighest(indexOf(c), &highest, &m_error))
                return false;
            m_next[&c] = highest + 1;
        }
        return true;
    }

    static void addTo(std::vector<ImportResult::Run> &runs, int category, qint64 value)
    {
        if (!runs.empty() && runs.back().category == category && runs.back().to + 1 == value)
            runs.back().to = value;
        else
            runs.push_back({category, value, value});
    }

    bool placeItem(const ImportRow &row)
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
        const int category = indexOf(*row.category);
        const QRectF rect(row.left, row.top, data::kItemWidth, data::kItemHeight);
        int stored = index;
        if (!m_store.insertNew(category, index, index, row.name, rect, &stored, nullptr, &m_error,
                               map::MapStore::Numbers::AsGiven))
            return false;
        m_next[row.category] = stored + 1;
        addTo(m_result->items, category, stored);
        ++m_result->itemCount;
        return true;
    }

    // Whether the category's highest 编号 before the import is known.
    bool numberBefore(const data::Category &c, qint64 *number)
    {
        const auto it = m_numbersBefore.constFind(&c);
        if (it != m_numbersBefore.constEnd()) {
            *number = *it;
            return true;
        }
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("SELECT coalesce(max(%1), 0) FROM %2")
                        .arg(m_dialect.quoted(heading::recordNumber), m_dialect.quoted(c.caption))) ||
            !q.next())
            return fail(q);
        *number = q.value(0).toLongLong();
        m_numbersBefore.insert(&c, *number);
        return true;
    }

    // The record goes as the plan said, asked again of the database in
    // the statement that adds it: a record of the name that was there
    // before the import stays as it is; one that an earlier row added (its
    // 编号 is above the highest before) does too, unless this row has
    // fields of its own.
    bool addRecordOf(const ImportRow &row)
    {
        const data::Category &c = *row.category;
        if (!m_store.lockName(c.caption, row.name, &m_error))
            return false;
        return addRecord(row, false);
    }

    // Adds the row's record: always (`always`), or as addRecordOf says.
    bool addRecord(const ImportRow &row, bool always)
    {
        const data::Category &c = *row.category;
        qint64 before = 0;
        if (!always && !numberBefore(c, &before))
            return false;
        db::Statement &q = addStatement(c, always);
        int at = 0;
        q.bind(at++, row.name);
        for (const QString &column : c.columns) {
            if (column == heading::recordNumber || column == c.nameColumn)
                continue;
            const auto it = row.fields.find(column);
            if (it == row.fields.end())
                q.bindNull(at++);
            else
                q.bind(at++, *it);
        }
        if (!always) {
            q.bind(at++, row.name);
            q.bind(at++, before);
            q.bind(at++, qint64(row.fields.isEmpty() ? 1 : 0));
        }
        if (!q.exec()) {
            m_error = db::describeFailure(m_db, q.error());
            return false;
        }
        std::optional<qint64> added;
        if (!m_dialect.isServer() && q.changes() > 0)
            added = q.lastInsertId();
        else if (m_dialect.isServer() && q.next())
            added = q.int64At(0);
        if (!q.error().isValid() && added) {
            addTo(m_result->recordNumbers, indexOf(c), *added);
            ++m_result->records;
        }
        if (q.error().isValid()) {
            m_error = db::describeFailure(m_db, q.error());
            return false;
        }
        return true;
    }

    // The statement that adds a record of the category, always or unless
    // the database has one of its name (see addRecordOf), made once.
    db::Statement &addStatement(const data::Category &c, bool always)
    {
        std::unique_ptr<db::Statement> &slot = (always ? m_plainInserts : m_insertQueries)[&c];
        if (!slot) {
            QStringList columns{m_dialect.quoted(c.nameColumn)};
            QStringList marks{QStringLiteral("?")};
            for (const QString &column : c.columns) {
                if (column == heading::recordNumber || column == c.nameColumn)
                    continue;
                columns << m_dialect.quoted(column);
                marks << QStringLiteral("?");
            }
            const QString number = m_dialect.quoted(heading::recordNumber);
            const QString name = m_dialect.quoted(c.nameColumn);
            const QString table = m_dialect.quoted(c.caption);
            // The file tells the new 编号 without a RETURNING, which SQLite
            // makes through a table of its own.
            const QString returning = m_dialect.isServer() ? QStringLiteral(" RETURNING ") + number : QString();
            slot = std::make_unique<db::Statement>(
                m_db, always ? QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)%4")
                                   .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
                                        returning)
                             : QStringLiteral("INSERT INTO %1 (%2) SELECT %3 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE "
                                              "%4 = ? AND (%5 <= ? OR ? = 1))%6")
                                   .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
                                        name, number, returning));
        }
        return *slot;
    }

    map::MapStore &m_store;
    QSqlDatabase m_db;
    const data::SqlDialect &m_dialect;
    ImportResult *m_result;
    QHash<const data::Category *, int> m_next; // the next free index per category
    QHash<const data::Category *, qint64> m_numbersBefore;
    std::unordered_map<const data::Category *, std::unique_ptr<db::Statement>> m_insertQueries;
    std::unordered_map<const data::Category *, std::unique_ptr<db::Statement>> m_plainInserts;
    bool m_planHolds = false;
    QString m_error;
    bool m_changed = false;
};

} // namespace

QStringList ImportResult::ctlNames() const
{
    QStringList names;
    for (const Run &r : items) {
        for (qint64 i = r.from; i <= r.to; ++i)
            names << data::ctlName(data::categories()[size_t(r.category)].key, int(i));
    }
    return names;
}

bool commitImport(db::Session &session, const ImportPlan &plan, ImportResult *result, QString *error,
                  const ImportProgress &progress, bool *cancelled, bool *changed)
{
    *result = {};
    bool stop = false;
    bool sourceChanged = false;
    if (cancelled)
        *cancelled = false;
    if (changed)
        *changed = false;
    if (!plan.source) {
        *error = QStringLiteral("没有可以导入的内容。");
        return false;
    }
    map::MapStore &store = session.keep<map::MapStore>();
    ImportResult written;
    // A write that met another clerk's lock is tried again from the start.
    const bool ok = store.write(
        [&](QString *why) {
            written = {};
            Writer writer(store, &written);
            if (writer.write(plan, progress, &stop))
                return true;
            sourceChanged = writer.sourceChanged();
            *why = writer.error();
            return false;
        },
        error);
    if (cancelled)
        *cancelled = stop;
    if (changed)
        *changed = !ok && sourceChanged;
    if (ok)
        *result = std::move(written);
    return ok;
}

bool removeImport(db::Session &session, const ImportResult &imported, QString *error, bool *changed)
{
    *changed = false;
    map::MapStore &store = session.keep<map::MapStore>();
    const data::SqlDialect &d = session.dialect();
    return store.write(
        [&](QString *why) {
            QSqlDatabase db = store.db();
            const auto refuse = [&] {
                *changed = true;
                *why = QStringLiteral("导入的图标或记录已经被改动过");
                return false;
            };
            for (const ImportResult::Run &r : imported.items) {
                // The family's CtlNames of the run, as a range of the key:
                // each index of the run has its own name.
                QSqlQuery q(db);
                q.prepare(QStringLiteral("DELETE FROM tblMap WHERE CtlName = ? AND EXISTS (SELECT 1 FROM tblMapLive l "
                                         "WHERE l.CtlName = tblMap.CtlName AND l.Stamp > ? AND l.Stamp <= ?)"));
                const QString key = data::categories()[size_t(r.category)].key;
                for (qint64 i = r.from; i <= r.to; ++i) {
                    q.addBindValue(data::ctlName(key, int(i)));
                    q.addBindValue(imported.stampsAbove);
                    q.addBindValue(imported.stampsUpTo);
                    if (!q.exec())
                        return session.failed(q, why);
                    if (q.numRowsAffected() != 1)
                        return refuse();
                }
            }
            for (const ImportResult::Run &r : imported.recordNumbers) {
                const data::Category &c = data::categories()[size_t(r.category)];
                QSqlQuery q(db);
                q.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 BETWEEN ? AND ?")
                              .arg(d.quoted(c.caption), d.quoted(heading::recordNumber)));
                q.addBindValue(r.from);
                q.addBindValue(r.to);
                if (!q.exec())
                    return session.failed(q, why);
                if (q.numRowsAffected() != r.to - r.from + 1)
                    return refuse();
            }
            return true;
        },
        error);
}

} // namespace exchange
