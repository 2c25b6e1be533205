#include "Exchange.h"

#include "db/Backup.h"
#include "db/Database.h"
#include "db/Session.h"
#include "map/MapHistory.h"
#include "map/MapModel.h"
#include "exchange/ExportFiles.h"
#include "exchange/GisExchange.h"
#include "geo/GeorefStore.h"
#include "exchange/Headings.h"
#include "exchange/ImportPlan.h"
#include "exchange/ImportPreview.h"
#include "platform/Prompt.h"
#include "platform/WindowRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <atomic>
#include <memory>
#include <QStandardPaths>

namespace exchange {
namespace {

QString documentsFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : docs;
}

// The CSV files beside the chosen name were not named in the save dialog:
// replacing any of them is asked here.
bool mayReplace(const QStringList &files, QWidget *owner)
{
    QStringList existing;
    for (const QString &f : files) {
        if (QFileInfo::exists(f))
            existing << QDir::toNativeSeparators(f);
    }
    if (existing.isEmpty())
        return true;
    const QString text = QStringLiteral("以下文件已经存在，要替换它们吗？\n") + existing.join(QLatin1Char('\n'));
    return platform::MsgBox(text, platform::vbYesNo | platform::vbQuestion, owner) == platform::vbYes;
}

// A progress dialog over work on the database's thread: its 取消 sets the
// flag the work reads, and the work tells how far it got, from that thread.
struct WorkProgress
{
    QPointer<QProgressDialog> dialog;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

    // For the database's thread: `done` of `total`; false once 取消 was pressed.
    bool step(qint64 done, qint64 total) const
    {
        QMetaObject::invokeMethod(
            dialog,
            [shown = dialog, done, total] {
                if (!shown)
                    return;
                shown->setMaximum(int(total));
                shown->setValue(int(qMin(done, total)));
            },
            Qt::QueuedConnection);
        return !*cancelled;
    }
    void close() const
    {
        if (dialog)
            dialog->close();
    }
};

WorkProgress showProgress(QWidget *owner, const QString &label, const QString &title, const QString &objectName)
{
    auto *progress = new QProgressDialog(label, QStringLiteral("取消"), 0, 0, owner);
    progress->setObjectName(objectName);
    progress->setWindowTitle(title);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(500);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    platform::keepAboveProgramWindows(progress);
    WorkProgress p;
    p.dialog = progress;
    QObject::connect(progress, &QProgressDialog::canceled, progress, [flag = p.cancelled] { *flag = true; });
    return p;
}

} // namespace

namespace {

struct Exported
{
    WriteResult result = WriteResult::Failed;
    QString why;
    ExportCounts counts;
};

} // namespace

void runExport(QWidget *owner, db::Database *database, std::function<void()> done)
{
    // Whatever holds on to the export (its jobs and their answers) holds
    // this; when the last lets go, the export is over.
    const std::shared_ptr<void> over(nullptr, [done = std::move(done)](void *) {
        if (done)
            done();
    });
    const QString path = platform::prompter().saveFileName(
        QDir(documentsFolder()).filePath(QStringLiteral("城市基本信息.xlsx")),
        QStringLiteral("Excel 工作簿 (*.xlsx);;CSV 文件，每个类别一个 (*.csv);;GeoPackage (*.gpkg);;GeoJSON (*.geojson);;"
                       "KML (*.kml);;Shapefile，每个类别一个 (*.shp);;GPX 航点 (*.gpx)"),
        QStringLiteral("导出"), owner);
    if (path.isEmpty())
        return;
    if (const auto gis = geo::gisFormatOf(path)) {
        runGisExport(owner, database, path, *gis, over);
        return;
    }
    const auto format = exportFormatOf(path);
    if (!format) {
        platform::MsgBox(QStringLiteral("文件名须以 .xlsx（工作簿）、.csv（每个类别一个文件）或 GIS 格式 .gpkg、.geojson、"
                                        ".kml、.shp、.gpx 结尾，没有导出。"),
                         platform::vbInformation, owner);
        return;
    }
    const QStringList files = exportFileNames(path, *format);
    if (*format == ExportFormat::Csv && !mayReplace(files, owner))
        return;

    // Read and written on the database's thread, row by row; the dialog
    // shows how far it got and its 取消 stops it there (every old file
    // stays as it was).
    const WorkProgress progress =
        showProgress(owner, QStringLiteral("正在导出…"), QStringLiteral("导出"), QStringLiteral("ExportProgress"));
    const QPointer<QWidget> asker(owner);
    database->run<Exported>(
        owner,
        [path, format = *format, progress](db::Session &s) {
            const qint64 total = qMin<qint64>(exportRowsAtMost(s.connection()), INT_MAX);
            const Progress step = [progress, total](qint64 done) { return progress.step(done, total); };
            Exported e;
            e.result = exportTables(s.connection(), path, format, step, &e.counts, &e.why);
            return e;
        },
        [asker, progress, files, over](Exported e) {
            progress.close();
            QWidget *owner = asker.data();
            if (e.result == WriteResult::Cancelled)
                return; // every old file stays as it was
            if (e.result == WriteResult::Failed) {
                platform::reportFailure(QStringLiteral("没有导出："), e.why, owner);
                return;
            }
            QStringList written;
            for (const QString &f : files)
                written << QDir::toNativeSeparators(f);
            platform::MsgBox(QStringLiteral("已导出%1条记录、%2个图标：\n%3")
                                 .arg(e.counts.records)
                                 .arg(e.counts.items)
                                 .arg(written.join(QLatin1Char('\n'))),
                             platform::vbInformation, owner);
        },
        -1);
}

namespace {

struct Planned
{
    bool ok = false;
    bool cancelled = false;
    bool needsGeoreference = false;
    QString why;
    ImportPlan plan;
};

struct Committed
{
    bool ok = false;
    bool cancelled = false;
    bool changed = false;
    QString why;
    ImportResult result;
};

// Steps of a progress dialog a pass over the import's rows shows.
constexpr int kProgressSteps = 1000;

ImportProgress importStep(const WorkProgress &progress)
{
    return [progress](double done) { return progress.step(qint64(done * kProgressSteps), kProgressSteps); };
}

// What an import step keeps between its undo and its redo: the plan (its
// source, read again for a redo) and what was written last.
struct ImportStep
{
    ImportPlan plan;
    ImportResult written;
};

// The import's undo takes its items and records back; its redo writes the
// file again as the plan read it (refused when it has changed since). The
// map takes the items in or out as they are stored then.
map::ItemReplyPtr redoOrUndoImport(map::MapModel *model, const std::shared_ptr<ImportStep> &step, bool back)
{
    auto reply = std::make_shared<map::ItemReply>();
    const QPointer<map::MapModel> map(model);
    model->database()->run<Committed>(
        model,
        [step, back](db::Session &s) {
            Committed c;
            if (back) {
                c.ok = removeImport(s, step->written, &c.why, &c.changed);
                c.result = step->written;
            } else {
                c.ok = commitImport(s, step->plan, &c.result, &c.why, {}, nullptr, &c.changed);
            }
            return c;
        },
        [map, step, back, reply](Committed c) {
            if (c.ok) {
                if (!back)
                    step->written = c.result;
                if (map)
                    map->pullNamed(c.result.ctlNames());
            }
            reply->finish(c.ok, c.why, c.changed ? int(map::MapModel::Refused::Changed) : 0);
        },
        -1);
    return reply;
}

void confirmAndCommit(QWidget *owner, map::MapModel *model, std::shared_ptr<ImportPlan> plan, const QString &path)
{
    ImportPreview preview(*plan, path, owner);
    if (platform::prompter().runDialog(&preview, owner) != QDialog::Accepted)
        return;
    // Written on the database's thread in one transaction; 取消 rolls it
    // back, and nothing of the file is stored.
    const WorkProgress progress =
        showProgress(owner, QStringLiteral("正在导入…"), QStringLiteral("导入"), QStringLiteral("ImportProgress"));
    const QPointer<QWidget> asker(owner);
    const QPointer<map::MapModel> map(model);
    const QString copyReason = QStringLiteral("导入 %1 之前").arg(QFileInfo(path).fileName());
    model->database()->run<Committed>(
        owner,
        [plan, copyReason, step = importStep(progress)](db::Session &s) {
            Committed c;
            // A copy of the database first (db/Backup.h), beside the step
            // the history keeps.
            db::BackupCopy copy;
            c.ok = db::keepBackup(s, copyReason, &copy, &c.why) &&
                   commitImport(s, *plan, &c.result, &c.why, step, &c.cancelled);
            return c;
        },
        [asker, map, plan, path, progress](Committed c) {
            progress.close();
            QWidget *owner = asker.data();
            if (c.cancelled)
                return; // nothing was written
            if (!c.ok) {
                platform::reportFailure(QStringLiteral("导入没有完成，数据库没有任何改变："), c.why, owner);
                return;
            }
            if (map) {
                // The new items come onto the map as they were stored, and
                // the import is one step of the history.
                map->pullNamed(c.result.ctlNames());
                auto step = std::make_shared<ImportStep>();
                step->plan = std::move(*plan);
                step->plan.rows.clear();
                step->plan.rowMessages.clear();
                step->written = c.result;
                map::MapModel *model = map.data();
                model->history()->pushDone(QStringLiteral("导入"), QFileInfo(path).fileName(),
                                           [model, step](bool back) { return redoOrUndoImport(model, step, back); });
            }
            platform::MsgBox(QStringLiteral("已导入：放置%1个图标，新增%2条记录。").arg(c.result.itemCount).arg(c.result.records),
                             platform::vbInformation, owner);
        },
        -1);
}

} // namespace

void runImport(QWidget *owner, map::MapModel *model)
{
    const QString path = platform::prompter().openFileName(
        documentsFolder(),
        QStringLiteral("CSV 文件 (*.csv);;GIS 文件 (*.gpkg *.geojson *.json *.kml *.shp *.gpx);;所有文件 (*)"),
        QStringLiteral("导入"), owner);
    if (path.isEmpty())
        return;
    importFile(owner, model, path);
}

void importFile(QWidget *owner, map::MapModel *model, const QString &path)
{
    const bool gis = isGisFile(path) || path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    // The file is read on the database's thread, a piece at a time, as
    // the plan checks its rows; the dialog's 取消 stops it.
    const WorkProgress progress =
        showProgress(owner, QStringLiteral("正在检查文件…"), QStringLiteral("导入"), QStringLiteral("ImportCheckProgress"));
    const QPointer<QWidget> asker(owner);
    const QPointer<map::MapModel> map(model);
    // The plan reads the database (the names there, the georeference) on
    // its thread.
    model->database()->run<Planned>(
        owner,
        [path, gis, step = importStep(progress)](db::Session &s) {
            Planned p;
            // On a georeferenced map a place may come as longitude and latitude.
            std::optional<geo::Georeference> g;
            if (!geo::readGeoreference(s.connection(), &g, &p.why)) {
                p.why = QStringLiteral("读取地图配准失败：") + p.why;
                return p;
            }
            std::unique_ptr<geo::GeoFrame> frame = g ? std::make_unique<geo::GeoFrame>(*g) : nullptr;
            if (frame && !frame->isValid())
                frame.reset();
            if (gis) {
                if (!frame) {
                    p.needsGeoreference = true;
                    return p;
                }
                p.ok = planGisImport(path, s.connection(), *frame, &p.plan, &p.why);
                return p;
            }
            p.ok = planImportSource(csvFileSource(path), s.connection(), &p.plan, &p.why, frame.get(), step,
                                    &p.cancelled);
            return p;
        },
        [asker, map, path, progress](Planned p) {
            progress.close();
            QWidget *owner = asker.data();
            if (!map || p.cancelled)
                return;
            if (p.needsGeoreference) {
                platform::MsgBox(QStringLiteral("地图还没有配准, 不能按经纬度导入 GIS 文件。请先用“功能信息 › 地图配准…”配准地图。"),
                                 platform::vbInformation, owner);
                return;
            }
            if (!p.ok) {
                platform::reportFailure(QStringLiteral("没有导入“%1”：").arg(QDir::toNativeSeparators(path)), p.why, owner);
                return;
            }
            confirmAndCommit(owner, map, std::make_shared<ImportPlan>(std::move(p.plan)), path);
        },
        -1);
}

void showRecordSearch(QWidget *owner, db::Database *database, BlinkItem blink)
{
    platform::showWindowOnce(QStringLiteral("RecordSearchWindow"), [&]() -> QWidget * {
        auto *w = new RecordSearchWindow(owner, database, std::move(blink));
        platform::centreOn(w, owner);
        return w;
    });
}

} // namespace exchange
