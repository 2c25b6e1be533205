/*
 * Carries map items out to GIS files or a web page and reads point features back in as import
 * rows. Going out, the sheets of readExportTables become layers or web items, with columns found
 * by heading text and positions turned into anchor points in twips. The two run functions hand
 * their reading and writing to database->run and report to the user in its second callback; the
 * GIS export chains two such jobs, with the user's questions between them. Coming in,
 * planGisImport rewrites features as records under the table headings and leaves duplicates, names
 * and record handling to planImportRecords.
 */
#include "GisExchange.h"

#include "db/Database.h"
#include "db/Session.h"

#include "db/Connection.h"
#include "data/Catalogue.h"
#include "exchange/Headings.h"
#include "geo/GeorefStore.h"
#include "geo/GisRead.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPixmap>
#include <QPointer>
#include <QProgressDialog>
#include <atomic>
#include <memory>
#include <QSet>
#include <QStandardPaths>

namespace exchange {

namespace {

// Used when the database was read without error but holds no georeference; runGisExport shows it
// as information, not as a failure.
const QString kNoGeoreference = QStringLiteral(
    "地图还没有配准, 不能按经纬度导出或导入 GIS 格式。请先用“功能信息 › 地图配准…”配准地图。");

QImage iconOf(const QString &key)
{
    const QImage icon(QStringLiteral(":/icons/%1.png").arg(key));
    return icon.isNull() ? QImage(32, 32, QImage::Format_ARGB32) : icon;
}

// A null QVariant of a numeric type converts to 0 and reports success, so without the isNull test
// an empty position would count as 0. Text that is no number gives nullopt too.
std::optional<double> number(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return !v.isNull() && ok ? std::optional<double>(d) : std::nullopt;
}

} // namespace

// Makes one layer per sheet, in the order of the sheets, even when no row of a sheet has a place.
// The sheet without a category gets an empty categoryKey, and runGisExport later tells that layer
// apart by it.
std::vector<geo::GisLayer> gisLayersOf(const QList<Sheet> &sheets)
{
    std::vector<geo::GisLayer> layers;
    for (const Sheet &s : sheets) {
        geo::GisLayer l;
        l.name = s.category ? s.category->caption : heading::allItemsSheet;
        l.categoryKey = s.category ? s.category->key : QString();
        l.icon = s.category ? iconOf(s.category->key) : QImage();
        // A heading that is not in the sheet gives -1, for which QList::value returns a null cell;
        // the rows of such a sheet are then skipped as having no place.
        const qsizetype ctl = s.header.indexOf(heading::ctlName);
        const qsizetype left = s.header.indexOf(heading::leftTwips);
        const qsizetype top = s.header.indexOf(heading::topTwips);
        // The record's fields (or, for every item, its category and name)
        // and CtlName; positions are the geometry.
        QList<qsizetype> taken;
        // taken, l.fields and l.integer grow together, and each feature's values follow taken, so
        // value i belongs to field i. With the headings 名称, 左(缇), CtlName in a category sheet,
        // taken is 0 and 2 and the fields are 名称 and CtlName.
        for (qsizetype i = 0; i < s.header.size(); ++i) {
            const QString &h = s.header[i];
            if (h == heading::leftTwips || h == heading::topTwips || h == heading::leftPixels ||
                h == heading::topPixels || h == heading::widthTwips || h == heading::heightTwips ||
                (s.category && h == heading::category))
                continue;
            taken << i;
            l.fields << h;
            // Numeric cells arrive as doubles, the record number among them; this flag is what
            // marks the column as whole numbers.
            l.integer << (h == heading::recordNumber);
        }
        const QString nameColumn = s.category ? s.category->nameColumn : heading::name;
        // A position in l.fields, not in the sheet's header, since dropped columns shift it; -1
        // when the name column is absent.
        l.nameField = int(l.fields.indexOf(nameColumn));
        for (const QVariantList &row : s.rows) {
            // The tests on x and y below ask whether there is a number, not whether it is nonzero:
            // an item at left 0 keeps its place.
            const auto x = number(row.value(left)), y = number(row.value(top));
            if (row.value(ctl).isNull() || !x || !y)
                continue; // a record that no item carries has no place
            geo::GisFeature f;
            // The sheets hold an item's upper left corner, while a feature stands at its anchor.
            // planGisImport subtracts kAnchorLeft and kAnchorTop to get the corner back, so the
            // two directions must change together.
            f.twips = geo::GeoFrame::anchorOf(*x, *y);
            for (qsizetype i : taken)
                f.values << row.value(i);
            l.features.push_back(std::move(f));
        }
        layers.push_back(std::move(l));
    }
    return layers;
}

namespace {

// What the first job brings back. There are three outcomes: not ok, with the reason in why; ok
// without a georeference, where sheets was not read; ok with both.
struct GisRead
{
    bool ok = false;
    QString why;
    std::optional<geo::Georeference> georeference;
    QList<Sheet> sheets;
};

} // namespace

void runGisExport(QWidget *owner, db::Database *database, const QString &path, geo::GisFormat format,
                  std::shared_ptr<void> over)
{
    // The owner may be closed while a job runs. The callbacks therefore ask this pointer again and
    // use a null parent if the widget is gone.
    const QPointer<QWidget> asker(owner);
    database->run<GisRead>(
        owner,
        [](db::Session &s) {
            GisRead r;
            if (!geo::readGeoreference(s.connection(), &r.georeference, &r.why)) {
                r.why = QStringLiteral("读取地图配准失败：") + r.why;
                return r;
            }
            QSqlError readError;
            // Without a georeference the tables are not read and ok is still true, so that the
            // callback can give the advice on georeferencing and not a failure.
            r.ok = !r.georeference || readExportTables(s.connection(), &r.sheets, &readError);
            if (!r.ok)
                s.failedWith(readError, &r.why);
            return r;
        },
        [asker, database, path, format, over](GisRead r) {
            QWidget *owner = asker.data();
            // Tested before the georeference, because a failed read may leave that empty as well
            // and would then get the wrong message.
            if (!r.ok) {
                platform::reportFailure(QStringLiteral("没有导出，"), r.why, owner);
                return;
            }
            if (!r.georeference) {
                platform::MsgBox(kNoGeoreference, platform::vbInformation, owner);
                return;
            }
            // Built before the user is asked about anything, to find an unusable georeference
            // early. From here on just displayEpsg is kept, for the closing message.
            const geo::GeoFrame check(*r.georeference);
            if (!check.isValid()) {
                platform::reportFailure(QStringLiteral("没有导出："), check.error(), owner);
                return;
            }
            const int displayEpsg = check.displayEpsg();
            // Shared and const: the write job and the report callback hold the same layers, so the
            // features are not copied and can still be counted after the write.
            auto layers = std::make_shared<const std::vector<geo::GisLayer>>(gisLayersOf(r.sheets));
            QStringList existing;
            // A format such as Shapefile writes several files, some under names the user did not
            // type. Those are asked about here; path itself is not.
            for (const QString &f : geo::gisFileNames(path, format, *layers))
                if (f != path && QFileInfo::exists(f))
                    existing << QDir::toNativeSeparators(f);
            if (!existing.isEmpty() &&
                platform::MsgBox(QStringLiteral("以下文件已经存在，要替换它们吗？\n") + existing.join(QLatin1Char('\n')),
                                 platform::vbYesNo | platform::vbQuestion, owner) != platform::vbYes)
                return;
            // Counts features, not items. Ten items that each belong to a category stand in the
            // layer of every item and in their own, so the total is 20, while the closing message
            // says 10.
            qint64 total = 0;
            for (const geo::GisLayer &l : *layers)
                total += qint64(l.features.size());
            auto *progress = new QProgressDialog(QStringLiteral("正在导出…"), QStringLiteral("取消"), 0, int(total), owner);
            progress->setObjectName(QStringLiteral("ExportProgress"));
            progress->setWindowTitle(QStringLiteral("导出"));
            progress->setWindowModality(Qt::WindowModal);
            // A write expected to end within half a second shows no dialog.
            progress->setMinimumDuration(500);
            // The dialog is deleted when it is closed, not when it merely hides, as it does on
            // cancel or at its maximum. The report callback therefore closes it explicitly.
            progress->setAttribute(Qt::WA_DeleteOnClose);
            platform::keepAboveProgramWindows(progress);
            // Set on the GUI thread and read on the database's thread, hence atomic. It is shared
            // because the dialog may be gone while the writer still asks.
            auto cancelled = std::make_shared<std::atomic<bool>>(false);
            QObject::connect(progress, &QProgressDialog::canceled, progress, [cancelled] { *cancelled = true; });
            const QPointer<QProgressDialog> shown(progress);
            // Written on the database's thread, with a frame of its own there.
            database->run<geo::GisWriteResult>(
                owner,
                [path, format, layers, georeference = *r.georeference, cancelled, shown](db::Session &) {
                    const geo::GeoFrame frame(georeference);
                    // The writer reports its count from the database's thread, but a widget
                    // belongs to the GUI thread, so the new value is queued to the dialog. The
                    // flag is read at each report: a cancel takes effect at the next one, through
                    // the false returned.
                    return geo::writeGis(path, format, *layers, frame, [cancelled, shown](qint64 done) {
                        QMetaObject::invokeMethod(
                            shown, [shown, done] { if (shown) shown->setValue(int(done)); }, Qt::QueuedConnection);
                        return !*cancelled;
                    });
                },
                [asker, shown, layers, format, displayEpsg, over](geo::GisWriteResult w) {
                    // Closing a QProgressDialog emits canceled as well and so sets the flag, even
                    // after a complete write. What follows goes by w.cancelled, not by the flag.
                    if (shown)
                        shown->close();
                    QWidget *owner = asker.data();
                    // Comes before the test of ok, so that a user who cancelled is not told of a
                    // failure.
                    if (w.cancelled)
                        return;
                    if (!w.ok) {
                        platform::reportFailure(QStringLiteral("没有导出："), w.error, owner);
                        return;
                    }
                    QStringList written;
                    for (const QString &f : w.files)
                        written << QDir::toNativeSeparators(f);
                    qint64 items = 0; // the layer of every item holds them a second time
                    for (const geo::GisLayer &l : *layers)
                        items += l.categoryKey.isEmpty() ? 0 : qint64(l.features.size());
                    // The coordinate system named here is chosen by format, apart from the writer,
                    // and has to agree with what writeGis uses. The file paths go in last: a later
                    // arg would replace a %1 that occurs in a path.
                    platform::MsgBox(QStringLiteral("已导出%1个图标（%2）：\n%3")
                                         .arg(items)
                                         .arg(geo::crsName(format == geo::GisFormat::GeoPackage ||
                                                                   format == geo::GisFormat::Shapefile
                                                               ? displayEpsg
                                                               : geo::kWgs84))
                                         .arg(written.join(QLatin1Char('\n'))),
                                     platform::vbInformation, owner);
                },
                -1);
        },
        -1);
}

// Skips the sheet of every item, whose rows would repeat those of the category sheets. A row
// counts as placed by the same test as in gisLayersOf, so the page and the GIS files hold the same
// category items.
std::vector<geo::WebMapItem> webMapItemsOf(const QList<Sheet> &sheets)
{
    std::vector<geo::WebMapItem> items;
    for (const Sheet &s : sheets) {
        if (!s.category)
            continue;
        const qsizetype ctl = s.header.indexOf(heading::ctlName);
        const qsizetype left = s.header.indexOf(heading::leftTwips);
        const qsizetype top = s.header.indexOf(heading::topTwips);
        const qsizetype name = s.header.indexOf(s.category->nameColumn);
        for (const QVariantList &row : s.rows) {
            const auto x = number(row.value(left)), y = number(row.value(top));
            if (row.value(ctl).isNull() || !x || !y)
                continue;
            geo::WebMapItem item;
            item.ctlName = row.value(ctl).toString();
            item.categoryKey = s.category->key;
            item.name = row.value(name).toString();
            item.twips = geo::GeoFrame::anchorOf(*x, *y);
            // The name is left out because item.name already has it, and the record number is not
            // shown. Empty cells, and columns the sheet lacks, give no entry, so an item's list
            // may be shorter than its category's columns.
            for (const QString &column : s.category->columns) {
                const QVariant v = row.value(s.header.indexOf(column));
                if (column != heading::recordNumber && column != s.category->nameColumn && !v.isNull() &&
                    !v.toString().isEmpty())
                    item.fields.append({column, v.toString()});
            }
            items.push_back(std::move(item));
        }
    }
    return items;
}

// Asks for the folder first, then reads and writes in one job. Unlike the GIS export it goes on
// without a georeference; the page then gets its items by twips alone.
void runPublishWebMap(QWidget *owner, db::Database *database, const QImage &picture, const QPointF &originTwips,
                      const QString &title)
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A save dialog is used for the folder, so that a name that does not exist yet can be typed.
    const QString folder = platform::prompter().saveFileName(
        QDir(docs.isEmpty() ? QDir::homePath() : docs).filePath(title + QStringLiteral("-网页")),
        QStringLiteral("文件夹 (*)"), QStringLiteral("发布网页：网页文件夹"), owner);
    if (folder.isEmpty())
        return;
    // The presence of index.html is the whole test. An existing empty folder is refused too, and
    // so is a plain file of that name.
    if (QFileInfo(folder).exists() && !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("index.html")))) {
        // Only a web map this command wrote is replaced, never a folder of other files.
        platform::MsgBox(QStringLiteral("“%1”已经存在, 又不是发布过的网页, 没有发布。请换一个名字。")
                             .arg(QDir::toNativeSeparators(folder)),
                         platform::vbInformation, owner);
        return;
    }
    // An empty failed means success, and the callback goes by that; why is just the detail after
    // it.
    struct Published
    {
        QString failed; // what did not happen, when it did not
        QString why;
        geo::WebMapResult result;
        qsizetype items = 0;
    };
    const QPointer<QWidget> asker(owner);
    // Override cursors stack, so this one needs exactly one restore. The returns above come before
    // it, and the callback restores it ahead of any message.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Read and written on the database's thread (pictures and files only).
    database->run<Published>(
        owner,
        [folder, picture, originTwips, title](db::Session &s) {
            Published p;
            std::optional<geo::Georeference> g;
            if (!geo::readGeoreference(s.connection(), &g, &p.why)) {
                p.failed = QStringLiteral("没有发布网页，读取地图配准失败：");
                return p;
            }
            // in.frame is a plain pointer, so this owner has to live until writeWebMap has
            // returned.
            std::unique_ptr<geo::GeoFrame> frame = g ? std::make_unique<geo::GeoFrame>(*g) : nullptr;
            QList<Sheet> sheets;
            QSqlError readError;
            if (!readExportTables(s.connection(), &sheets, &readError)) {
                p.failed = QStringLiteral("没有发布网页，读取数据库失败：");
                s.failedWith(readError, &p.why);
                return p;
            }
            geo::WebMapInput in;
            in.title = title;
            in.picture = picture;
            in.originTwips = originTwips;
            in.items = webMapItemsOf(sheets);
            // A georeference that gives no valid frame is treated like none: the page is still
            // published.
            in.frame = frame && frame->isValid() ? frame.get() : nullptr;
            for (const data::Category &c : data::categories())
                in.categories.append({c.key, c.caption, iconOf(c.key)});
            p.items = qsizetype(in.items.size());
            p.result = geo::writeWebMap(folder, in);
            if (!p.result.ok) {
                p.failed = QStringLiteral("没有发布网页：");
                p.why = p.result.error;
            }
            return p;
        },
        [asker](Published p) {
            QGuiApplication::restoreOverrideCursor();
            if (!p.failed.isEmpty()) {
                platform::reportFailure(p.failed, p.why, asker);
                return;
            }
            platform::MsgBox(QStringLiteral("地图网页已发布（%1个图标）, 用浏览器打开：\n%2")
                                 .arg(p.items)
                                 .arg(QDir::toNativeSeparators(p.result.index)),
                             platform::vbInformation, asker);
        },
        -1);
}

bool isGisFile(const QString &path)
{
    return geo::gisFormatOf(path).has_value();
}

namespace {

// Fields that the formats carry themselves (KML's, GPX's), read past
// without a note.
const QSet<QString> &formatFields()
{
    // Entries must be in lower case: planGisImport looks a field up by its lower-case name, and an
    // entry with a capital would not be found.
    static const QSet<QString> fields{
        QStringLiteral("description"), QStringLiteral("timestamp"), QStringLiteral("begin"), QStringLiteral("end"),
        QStringLiteral("altitudemode"), QStringLiteral("tessellate"), QStringLiteral("extrude"),
        QStringLiteral("visibility"), QStringLiteral("draworder"), QStringLiteral("icon"), QStringLiteral("snippet"),
        QStringLiteral("ele"), QStringLiteral("time"), QStringLiteral("magvar"), QStringLiteral("geoidheight"),
        QStringLiteral("cmt"), QStringLiteral("desc"), QStringLiteral("src"), QStringLiteral("sym"),
        QStringLiteral("fix"), QStringLiteral("sat"), QStringLiteral("hdop"), QStringLiteral("vdop"),
        QStringLiteral("pdop"), QStringLiteral("ageofdgpsdata"), QStringLiteral("dgpsid"), QStringLiteral("fid"),
        QStringLiteral("link1_href"), QStringLiteral("link1_text"), QStringLiteral("link1_type"),
        QStringLiteral("link2_href"), QStringLiteral("link2_text"), QStringLiteral("link2_type")};
    return fields;
}

// A field's name as the import reads it: a shapefile's cut name back to
// the column it was cut from; KML's and GPX's name and type.
QString importedName(const QString &field)
{
    // Built once from the catalogue. Names are cut as a whole list, with CtlName added because the
    // exported layers carry it. A cut name that stands for two different columns is noted and
    // removed after the loops; removed at once, it could be inserted again by a later category.
    // Such a field keeps its cut name.
    static const QHash<QString, QString> longNames = [] {
        QHash<QString, QString> names;
        QSet<QString> ambiguous;
        for (const data::Category &c : data::categories()) {
            const QStringList columns = c.columns + QStringList{heading::ctlName};
            const QStringList cut = geo::shapefileFieldNames(columns);
            for (int i = 0; i < columns.size(); ++i) {
                if (cut[i] == columns[i])
                    continue;
                if (names.contains(cut[i]) && names.value(cut[i]) != columns[i])
                    ambiguous.insert(cut[i]);
                names.insert(cut[i], columns[i]);
            }
        }
        for (const QString &a : ambiguous)
            names.remove(a);
        return names;
    }();
    if (field.compare(QLatin1String("type"), Qt::CaseInsensitive) == 0)
        return heading::category;
    return longNames.value(field, field);
}

// Matches a caption or key exactly, or a caption after an underscore: a layer named “map_” plus a
// caption belongs to that category, while the caption behind other text without the underscore
// does not. The first match in catalogue order wins.
const data::Category *categoryOfLayer(const QString &name)
{
    for (const data::Category &c : data::categories())
        if (c.caption == name || c.key == name || name.endsWith(QLatin1Char('_') + c.caption))
            return &c;
    return nullptr;
}

} // namespace

bool planGisImport(const QString &path, const QSqlDatabase &db, const geo::GeoFrame &frame, ImportPlan *plan,
                   QString *error)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const geo::GisReadResult read = geo::runGisRead({QStringLiteral("vector"), path});
    QGuiApplication::restoreOverrideCursor();
    if (!read.ok) {
        *error = read.error;
        return false;
    }
    // The headings: the category, the name, the place, then every field of
    // the file by the name the import reads it by.
    QStringList headings{heading::category, heading::name, heading::leftTwips, heading::topTwips};
    struct Layer
    {
        QString name;
        int epsg = 0;
        QList<int> to; // per field of the layer: its heading
        const data::Category *category = nullptr;
        bool known = false; // PROJ knows its system
    };
    QList<Layer> layers;
    QStringList notes;
    // Settled for the whole file before any feature is read. If no layer names a category, all
    // layers are read, and the features must bring their category in a field.
    const bool haveCategoryLayers = std::any_of(read.lines.begin(), read.lines.end(), [](const QJsonObject &o) {
        return o.contains(QStringLiteral("layer")) && categoryOfLayer(o.value(QStringLiteral("layer")).toString());
    });
    for (const QJsonObject &o : read.lines) {
        if (!o.contains(QStringLiteral("layer")))
            continue;
        Layer l;
        l.name = o.value(QStringLiteral("layer")).toString();
        l.epsg = o.value(QStringLiteral("epsg")).toInt();
        // A missing code reads as 0 and counts as unknown. The file is not refused for it; each
        // point of the layer gets a problem instead.
        l.known = l.epsg > 0 && geo::isKnownCrs(l.epsg);
        l.category = categoryOfLayer(l.name);
        // Example for a first layer with the fields name, ele and CtlName: name meets the fixed
        // heading at 1, ele is a format field and gives -1, CtlName is new and is appended at 4,
        // so to is 1, -1, 4.
        for (const QJsonValue &f : o.value(QStringLiteral("fields")).toArray()) {
            QString name = importedName(f.toString());
            if (name.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
                name = heading::name;
            if (name.compare(QLatin1String("category"), Qt::CaseInsensitive) == 0)
                name = heading::category;
            if (formatFields().contains(name.toLower())) {
                // The -1 holds the field's place, so that value i of a feature still meets entry i
                // of to.
                l.to << -1;
                continue;
            }
            // Layers share the headings: a field name that an earlier layer had goes to the same
            // column.
            qsizetype at = headings.indexOf(name);
            if (at < 0) {
                headings << name;
                at = headings.size() - 1;
            }
            l.to << int(at);
        }
        layers << l;
    }
    QList<CsvRecord> records{CsvRecord{0, headings, false}};
    QHash<int, QStringList> problems;
    const QSize picture = frame.georeference().pictureSize;
    int line = 0;
    const Layer *layer = nullptr;
    int layerIndex = -1;
    for (const QJsonObject &o : read.lines) {
        if (o.contains(QStringLiteral("layer"))) {
            // Stays in step with the first pass, which appended one entry per layer line in this
            // same order.
            layer = &layers[++layerIndex];
            continue;
        }
        if (!layer)
            continue;
        // A file of the export holds every item twice: in its category's
        // layer and in the layer of every item. The category layers are read.
        if (haveCategoryLayers && !layer->category)
            continue;
        // Counts the features that are read, so those of a skipped layer take no number. The same
        // number ties a record to its entry in problems.
        ++line;
        QStringList fields(headings.size());
        const QJsonArray values = o.value(QStringLiteral("v")).toArray();
        for (int i = 0; i < values.size() && i < layer->to.size(); ++i) {
            // A null leaves the cell as it is. When two fields lead to one heading, the later one
            // that is not null wins.
            if (layer->to[i] < 0 || values[i].isNull())
                continue;
            const QJsonValue v = values[i];
            // Seventeen significant digits bring back the same double when the text is read again:
            // 5 stays “5”, 0.1 becomes “0.10000000000000001”.
            fields[layer->to[i]] = v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : v.toString();
        }
        // Cells 0 to 3 are category, name, left and top, the order in which headings begins;
        // changing that order means changing the numbers here.
        if (fields[0].isEmpty() && layer->category)
            fields[0] = layer->category->caption;
        if (fields[1].isEmpty() && layer->category) {
            const qsizetype own = headings.indexOf(layer->category->nameColumn);
            if (own >= 0)
                fields[1] = fields[own];
        }
        // This refers into the hash, so nothing may be inserted into problems while p is in use.
        // An entry that stays empty is removed below.
        QStringList &p = problems[line];
        const QJsonArray g = o.value(QStringLiteral("g")).toArray();
        // A feature that cannot be placed still becomes a record, with its problem beside it, so
        // that the plan can list it by number.
        if (g.size() != 2) {
            const QString type = o.value(QStringLiteral("t")).toString();
            p << (type.isEmpty() ? QStringLiteral("没有几何，不能放置")
                                 : QStringLiteral("几何类型是 %1，不是点").arg(type));
        } else if (!layer->known) {
            p << QStringLiteral("图层“%1”的坐标系未知").arg(layer->name);
        } else {
            const auto twips = frame.twipsOf(QPointF(g[0].toDouble(), g[1].toDouble()), layer->epsg);
            const auto pixel = twips ? std::optional<QPointF>(frame.pixelOfTwips(*twips)) : std::nullopt;
            // The edges belong to the picture: at a width of 1000, x = 1000 is accepted and 1000.5
            // is not.
            if (!pixel || pixel->x() < 0 || pixel->y() < 0 || pixel->x() > picture.width() ||
                pixel->y() > picture.height()) {
                p << QStringLiteral("位置在地图图片以外（%1, %2）").arg(g[0].toDouble(), 0, 'f', 6).arg(g[1].toDouble(), 0, 'f', 6);
            } else {
                fields[2] = QString::number(twips->x() - geo::kAnchorLeft, 'g', 17);
                fields[3] = QString::number(twips->y() - geo::kAnchorTop, 'g', 17);
            }
        }
        if (p.isEmpty())
            problems.remove(line);
        records << CsvRecord{line, fields, false};
    }
    if (line == 0) {
        *error = QStringLiteral("文件中没有可以导入的要素。");
        return false;
    }
    // The plan keeps a copy of these records as its source, so the later write goes through them
    // again and does not reopen the GIS file.
    if (!planImportRecords(records, db, plan, error, &frame, problems))
        return false;
    // Set after the planning, which clears the plan and takes an empty encoding from a source of
    // held records.
    plan->encoding = QStringLiteral("UTF-8");
    return true;
}

} // namespace exchange
