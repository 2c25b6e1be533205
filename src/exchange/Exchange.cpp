#include "Exchange.h"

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
#include <QProgressDialog>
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

// The preview, then the import in one transaction once the clerk confirms.
QStringList confirmAndCommit(QWidget *owner, QSqlDatabase db, const ImportPlan &plan, const QString &path);

} // namespace

void runExport(QWidget *owner, QSqlDatabase db)
{
    const QString path = platform::prompter().saveFileName(
        QDir(documentsFolder()).filePath(QStringLiteral("城市基本信息.xlsx")),
        QStringLiteral("Excel 工作簿 (*.xlsx);;CSV 文件，每个类别一个 (*.csv);;GeoPackage (*.gpkg);;GeoJSON (*.geojson);;"
                       "KML (*.kml);;Shapefile，每个类别一个 (*.shp);;GPX 航点 (*.gpx)"),
        QStringLiteral("导出"), owner);
    if (path.isEmpty())
        return;
    if (const auto gis = geo::gisFormatOf(path)) {
        runGisExport(owner, db, path, *gis);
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

    QProgressDialog progress(QStringLiteral("正在导出…"), QStringLiteral("取消"), 0,
                             int(qMin<qint64>(exportRowsAtMost(db), INT_MAX)), owner);
    progress.setObjectName(QStringLiteral("ExportProgress"));
    progress.setWindowTitle(QStringLiteral("导出"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    platform::keepAboveProgramWindows(&progress);
    const Progress step = [&progress](qint64 done) {
        progress.setValue(int(qMin<qint64>(done, progress.maximum())));
        return !progress.wasCanceled();
    };
    QString why;
    ExportCounts n;
    const WriteResult result = exportTables(db, path, *format, step, &n, &why);
    progress.setValue(progress.maximum());
    if (result == WriteResult::Cancelled)
        return; // every old file stays as it was
    if (result == WriteResult::Failed) {
        platform::reportFailure(QStringLiteral("没有导出："), why, owner);
        return;
    }
    QStringList shown;
    for (const QString &f : files)
        shown << QDir::toNativeSeparators(f);
    platform::MsgBox(QStringLiteral("已导出%1条记录、%2个图标：\n%3").arg(n.records).arg(n.items).arg(shown.join(QLatin1Char('\n'))),
                     platform::vbInformation, owner);
}

QStringList runImport(QWidget *owner, QSqlDatabase db)
{
    const QString path = platform::prompter().openFileName(
        documentsFolder(),
        QStringLiteral("CSV 文件 (*.csv);;GIS 文件 (*.gpkg *.geojson *.json *.kml *.shp *.gpx);;所有文件 (*)"),
        QStringLiteral("导入"), owner);
    if (path.isEmpty())
        return {};
    return importFile(owner, db, path);
}

QStringList importFile(QWidget *owner, QSqlDatabase db, const QString &path)
{
    // On a georeferenced map a place may come as longitude and latitude.
    std::optional<geo::Georeference> g;
    QString readWhy;
    if (!geo::readGeoreference(db, &g, &readWhy)) {
        platform::reportFailure(QStringLiteral("没有导入，读取地图配准失败："), readWhy, owner);
        return {};
    }
    std::unique_ptr<geo::GeoFrame> frame = g ? std::make_unique<geo::GeoFrame>(*g) : nullptr;
    if (frame && !frame->isValid())
        frame.reset();
    ImportPlan plan;
    QString why;
    if (isGisFile(path) || path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) {
        if (!frame) {
            platform::MsgBox(QStringLiteral("地图还没有配准, 不能按经纬度导入 GIS 文件。请先用“功能信息 › 地图配准…”配准地图。"),
                             platform::vbInformation, owner);
            return {};
        }
        if (!planGisImport(path, db, *frame, &plan, &why)) {
            platform::reportFailure(QStringLiteral("没有导入“%1”：").arg(QDir::toNativeSeparators(path)), why, owner);
            return {};
        }
        return confirmAndCommit(owner, db, plan, path);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::reportFailure(QStringLiteral("没有导入，文件“%1”打不开：").arg(QDir::toNativeSeparators(path)),
                                file.errorString(), owner);
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (!planImport(bytes, db, &plan, &why, frame.get())) {
        platform::reportFailure(QStringLiteral("没有导入："), why, owner);
        return {};
    }
    return confirmAndCommit(owner, db, plan, path);
}

namespace {

QStringList confirmAndCommit(QWidget *owner, QSqlDatabase db, const ImportPlan &plan, const QString &path)
{
    QString why;
    ImportPreview preview(plan, path, owner);
    if (platform::prompter().runDialog(&preview, owner) != QDialog::Accepted)
        return {};
    ImportResult result;
    if (!commitImport(db, plan, &result, &why)) {
        platform::reportFailure(QStringLiteral("导入没有完成，数据库没有任何改变："), why, owner);
        return {};
    }
    platform::MsgBox(QStringLiteral("已导入：放置%1个图标，新增%2条记录。").arg(result.ctlNames.size()).arg(result.records),
                     platform::vbInformation, owner);
    return result.ctlNames;
}

} // namespace

void showRecordSearch(QWidget *owner, QSqlDatabase db, BlinkItem blink)
{
    platform::showWindowOnce(QStringLiteral("RecordSearchWindow"), [&]() -> QWidget * {
        auto *w = new RecordSearchWindow(owner, db, std::move(blink));
        platform::centreOn(w, owner);
        return w;
    });
}

} // namespace exchange
