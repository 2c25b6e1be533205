// The printed map: the page's PDF read back with poppler's own tools
// (pdftotext for the text where the layout puts it, pdftoppm for the
// picture, pdfinfo for the paper), the scale bar's round lengths, a map
// scale that gives no bar, and the two menu commands with their dialogs.

#include "TestSupport.h"

#include "app/modIni.h"
#include "platform/ScriptedPrompter.h"
#include "platform/Twips.h"
#include "workspace/MapPicture.h"
#include "workspace/MapPrint.h"
#include "workspace/MapScene.h"
#include "workspace/MapView.h"
#include "workspace/frmMain.h"
#include "workspace/GeoStatus.h"
#include "workspace/GeorefCommands.h"
#include "workspace/ScaleCalibration.h"
#include "geo/Georeference.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QToolBar>

using testsupport::ProgramFolder;

namespace {

constexpr double kPointsPerMm = 72 / 25.4;

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text pdftotext finds in a part of the page (millimetres from the
// page's top-left corner), a millimetre wider on every side.
QString textIn(const QString &pdf, const QRectF &mm)
{
    const QRect pt = QRectF(mm.topLeft() * kPointsPerMm, mm.size() * kPointsPerMm)
                         .adjusted(-kPointsPerMm, -kPointsPerMm, kPointsPerMm, kPointsPerMm)
                         .toAlignedRect();
    return run(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-x"),
                QString::number(pt.x()), QStringLiteral("-y"), QString::number(pt.y()), QStringLiteral("-W"),
                QString::number(pt.width()), QStringLiteral("-H"), QString::number(pt.height()), pdf,
                QStringLiteral("-")});
}

// The page's size in whole points, as pdfinfo reports it.
QSize pageSize(const QString &pdf)
{
    const QRegularExpression size(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    const auto m = size.match(run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? QSize(qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble())) : QSize();
}

int pageCount(const QString &pdf)
{
    const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    const auto m = pages.match(run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QImage rendered(const QString &pdf, int dpi, const QString &folder)
{
    const QString out = QDir(folder).filePath(QStringLiteral("page"));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, out});
    return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The mean difference of two pictures of one size, 0-255 per channel.
double meanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
                   std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    return double(sum) / (3.0 * a.width() * a.height());
}

QRect pixels(const QRectF &mm, int dpi)
{
    const double k = dpi / 25.4;
    return QRectF(mm.topLeft() * k, mm.size() * k).toRect();
}

struct Item
{
    QString ctlName, name;
    double top, left;
};

// Three hotels and a school on the satellite picture, a bank beside it
// (on the window, off the picture), and the map at its designed place.
struct MapFixture
{
    ProgramFolder folder;
    std::unique_ptr<frmMain> window;

    explicit MapFixture(const QString &scale = QStringLiteral("1:100"),
                        const QRect &box = platform::twipsRect(1095, 100, 6015, 6135))
    {
        const QString db = folder.createDatabase();
        const QList<Item> items = {{"usrHotel1", "春城饭店", 1500, 2000},
                                   {"usrHotel2", "翠湖宾馆", 3000, 3500},
                                   {"usrHotel3", "金马大酒店", 4500, 2500},
                                   {"usrShool1", "第一中学", 2000, 5000},
                                   {"usrBank1", "城东支行", 2000, 9000}};
        for (const Item &i : items)
            testsupport::exec(db, QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"),
                              {i.ctlName, i.name, i.top, i.left});
        modIni::WriteIniValue(QStringLiteral("scale"), scale);
        window = std::make_unique<frmMain>();
        // Tall enough for the palette's one column.
        window->resize(box.right() + 100, std::max(box.bottom() + 100, 700));
        window->show();
        window->picMap()->setGeometry(box);
        // The map's rows are read on the database's thread.
        QVERIFY(testsupport::settle());
    }
    QString pdf(const QString &name = QStringLiteral("map.pdf")) const { return folder.file(name); }
};

PrintOptions options(QPageSize::PageSizeId paper, QPageLayout::Orientation orientation, bool north = false)
{
    PrintOptions o;
    o.paper = paper;
    o.orientation = orientation;
    o.northArrow = north;
    return o;
}

QString squeezed(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s+")));
}

} // namespace


class tst_Print : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
            QFAIL("poppler-utils (pdftotext, pdftoppm, pdfinfo) are needed: scripts/install-deps");
    }

    // The longest bar of 1, 2 or 5 times a power of ten metres that fits.
    void scaleBar_data()
    {
        QTest::addColumn<double>("metresPerMm");
        QTest::addColumn<double>("maxLength");
        QTest::addColumn<double>("metres");
        QTest::addColumn<double>("length");
        QTest::newRow("2 over a 20 mm most") << 0.1 << 40.0 << 2.0 << 20.0;
        QTest::newRow("5 fits exactly") << 0.125 << 40.0 << 5.0 << 40.0;
        QTest::newRow("1 when 2 does not fit") << 1.0 << 15.0 << 10.0 << 10.0;
        QTest::newRow("hundreds of kilometres") << 4000.0 << 60.0 << 200000.0 << 50.0;
        QTest::newRow("parts of a metre") << 0.013 << 40.0 << 0.5 << 0.5 / 0.013;
    }
    void scaleBar()
    {
        QFETCH(double, metresPerMm);
        QFETCH(double, maxLength);
        QFETCH(double, metres);
        QFETCH(double, length);
        const auto bar = MapPrint::scaleBarFor(metresPerMm, maxLength);
        QVERIFY(bar);
        QCOMPARE(bar->metres, metres);
        QCOMPARE(bar->length, length);
    }

    void noScaleBar_data()
    {
        QTest::addColumn<double>("metresPerMm");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -3.0;
        QTest::newRow("infinite") << qInf();
        QTest::newRow("not a number") << qQNaN();
        QTest::newRow("too large to multiply") << 1e307;
    }
    void noScaleBar()
    {
        QFETCH(double, metresPerMm);
        QVERIFY(!MapPrint::scaleBarFor(metresPerMm, 80));
    }

    // The page on each paper: the title and the date over the map, every
    // category on the picture in the legend with its count (the bank off
    // the picture is not), the scale and its bar's label in metres.
    void pdfText_data()
    {
        QTest::addColumn<QPageSize::PageSizeId>("paper");
        QTest::addColumn<QPageLayout::Orientation>("orientation");
        QTest::addColumn<QSize>("points");
        QTest::newRow("A4 landscape") << QPageSize::A4 << QPageLayout::Landscape << QSize(842, 595);
        QTest::newRow("A4 portrait") << QPageSize::A4 << QPageLayout::Portrait << QSize(595, 842);
        QTest::newRow("A3 landscape") << QPageSize::A3 << QPageLayout::Landscape << QSize(1191, 842);
        QTest::newRow("A3 portrait") << QPageSize::A3 << QPageLayout::Portrait << QSize(842, 1191);
    }
    void pdfText()
    {
        QFETCH(QPageSize::PageSizeId, paper);
        QFETCH(QPageLayout::Orientation, orientation);
        QFETCH(QSize, points);
        MapFixture f;
        const MapPrint page(*f.window, QDate(2024, 5, 3));
        const PrintOptions o = options(paper, orientation);
        QString why;
        QVERIFY2(page.writePdf(f.pdf(), o, &why), qPrintable(why));
        QCOMPARE(pageCount(f.pdf()), 1);
        QCOMPARE(pageSize(f.pdf()), points);

        const MapPrint::Layout at = page.layout(MapPrint::pageLayout(o));
        QCOMPARE(squeezed(textIn(f.pdf(), at.title)), QStringLiteral("昆明市卫星影象图"));
        QCOMPARE(squeezed(textIn(f.pdf(), at.date)), QStringLiteral("2024年5月3日"));

        QStringList rows;
        for (const QString &line : textIn(f.pdf(), at.legend).split(QLatin1Char('\n'))) {
            if (!squeezed(line).isEmpty())
                rows << squeezed(line);
        }
        QCOMPARE(rows, (QStringList{"图例", "酒店宾馆3处", "学校1处"}));

        const QString scale = textIn(f.pdf(), at.scale);
        // One twip of the map is 100 metres: the page's true ratio is that
        // of a millimetre of the printed map to the ground.
        const double perMm = 100 * platform::pixelsToTwips(page.source().width()) / at.map.width();
        const QString ratio = QStringLiteral("比例尺 约1:") + calibration::roundedNumber(perMm * 1000);
        QVERIFY2(scale.contains(ratio), qPrintable(scale + QStringLiteral(" / ") + ratio));
        // The bar is a round length no longer than 40 % of the map's width
        // on the page.
        const QRegularExpression label(QStringLiteral("(\\d+) 米"));
        const auto m = label.match(scale);
        QVERIFY2(m.hasMatch(), qPrintable(scale));
        const double metres = m.captured(1).toDouble();
        QVERIFY(metres / perMm <= 0.4 * at.map.width() + 1e-6);
        QVERIFY(metres / perMm > 0.4 * at.map.width() / 5 - 1e-6);
        const double digits = std::pow(10, std::floor(std::log10(metres)));
        QVERIFY2(QList<double>({1, 2, 5}).contains(metres / digits), qPrintable(m.captured(0)));
    }

    // The rendered page shows the map where the layout puts it: the part
    // inside its frame matches the view drawn at that size, and the same
    // part moved by a centimetre does not. What is printed is the picture
    // as far as its box shows it, without the border and without the empty
    // rest of a box larger than the picture.
    void pageShowsTheMap_data()
    {
        QTest::addColumn<QRect>("box");
        QTest::addColumn<QSize>("printed");
        QTest::newRow("box smaller than the picture") << QRect(73, 7, 401, 409) << QSize(397, 405);
        QTest::newRow("box larger than the picture") << QRect(73, 7, 1150, 850) << QSize(1024, 768);
    }
    // The texts on the map (the items' captions, the picture's title) are
    // printed at the size the screen shows them, scaled with the page, at
    // any zoom (laid out at the printer's resolution they came out some
    // twelve times as large).
    void mapTextsAtTheScreensSize_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("100 %") << 1.0;
        QTest::newRow("50 %") << 0.5;
        QTest::newRow("200 %") << 2.0;
    }
    void mapTextsAtTheScreensSize()
    {
        QFETCH(double, zoom);
        MapFixture f;
        f.window->mapView()->zoomAt(zoom, QPointF(0, 0));
        QCoreApplication::processEvents();
        const MapPrint page(*f.window, QDate(2024, 5, 3));
        const PrintOptions o = options(QPageSize::A4, QPageLayout::Landscape);
        QString why;
        QVERIFY2(page.writePdf(f.pdf(), o, &why), qPrintable(why));
        const MapPrint::Layout at = page.layout(MapPrint::pageLayout(o));
        // Points of the page a pixel of the view takes.
        const double scale = at.map.width() * kPointsPerMm / page.source().width();
        const QString words = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), f.pdf(), QStringLiteral("-")});
        const QRegularExpression word(QStringLiteral("yMin=\"([-\\d.]+)\" xMax=\"[-\\d.]+\" yMax=\"([-\\d.]+)\">([^<]+)</word>"));
        int checked = 0;
        for (auto m = word.globalMatch(words); m.hasNext();) {
            const auto w = m.next();
            const QString text = w.captured(3);
            if (!QStringLiteral("春城饭店翠湖宾馆金马大酒店第一中学昆明市卫星影象图").contains(text.left(2)))
                continue;
            if (text.contains(QStringLiteral("年")))
                continue;
            const double height = w.captured(2).toDouble() - w.captured(1).toDouble();
            ++checked;
            // (The picture's title zooms with the map; the captions do not.)
            QVERIFY2(height <= 20 * std::max(scale, 0.3) * std::max(1.0, zoom),
                     qPrintable(QStringLiteral("%1: %2 pt").arg(text).arg(height)));
        }
        QVERIFY(checked >= 2);
    }

    void pageShowsTheMap()
    {
        QFETCH(QRect, box);
        QFETCH(QSize, printed);
        MapFixture f(QStringLiteral("1:100"), box);
        const MapPrint page(*f.window, QDate(2024, 5, 3));
        QCOMPARE(page.source(), QRect(box.topLeft() + QPoint(2, 2), printed));
        const PrintOptions o = options(QPageSize::A4, QPageLayout::Landscape);
        QString why;
        QVERIFY2(page.writePdf(f.pdf(), o, &why), qPrintable(why));
        constexpr int dpi = 100;
        const QImage rendering = rendered(f.pdf(), dpi, f.folder.path());
        QVERIFY(!rendering.isNull());

        const QRectF map = page.layout(MapPrint::pageLayout(o)).map;
        const QRect at = pixels(map, dpi);
        QImage reference(at.size(), QImage::Format_RGB32);
        reference.fill(Qt::white);
        {
            QPainter p(&reference);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            f.window->mapView()->render(&p, QRectF(reference.rect()), page.source(), Qt::IgnoreAspectRatio);
        }
        // Inside the frame line.
        const int inset = dpi / 25;
        const QRect inside = QRect(QPoint(0, 0), at.size()).adjusted(inset, inset, -inset, -inset);
        const QImage expected = reference.copy(inside);
        const double here = meanDifference(rendering.copy(inside.translated(at.topLeft())), expected);
        const double moved = meanDifference(rendering.copy(inside.translated(at.topLeft() + QPoint(dpi * 10 / 25, 0))),
                                            expected);
        QVERIFY2(here < 12, qPrintable(QStringLiteral("mean difference %1").arg(here)));
        QVERIFY2(moved > 2 * here + 10, qPrintable(QStringLiteral("moved %1, in place %2").arg(moved).arg(here)));
    }

    // A scale that gives no factor, or none that can be drawn: the page
    // says so where the bar would be and draws no bar.
    void invalidScale_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::newRow("no colon") << QStringLiteral("1-500");
        QTest::newRow("not a number") << QStringLiteral("1:abc");
        QTest::newRow("zero") << QStringLiteral("1:0");
        QTest::newRow("negative") << QStringLiteral("1:-5");
        QTest::newRow("too large") << QStringLiteral("1:1e308");
    }
    void invalidScale()
    {
        QFETCH(QString, scale);
        MapFixture f(scale);
        const MapPrint page(*f.window, QDate(2024, 5, 3));
        const PrintOptions o = options(QPageSize::A4, QPageLayout::Landscape);
        QString why;
        QVERIFY2(page.writePdf(f.pdf(), o, &why), qPrintable(why));
        const QString text = textIn(f.pdf(), page.layout(MapPrint::pageLayout(o)).scale);
        QVERIFY2(text.contains(QStringLiteral("比例尺“%1”格式错误, 没有画比例尺").arg(scale)), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("米")), qPrintable(text));
    }

    // The north arrow is drawn only when it is asked for.
    void northArrow_data()
    {
        QTest::addColumn<bool>("asked");
        QTest::newRow("asked") << true;
        QTest::newRow("not asked") << false;
    }
    void northArrow()
    {
        QFETCH(bool, asked);
        MapFixture f;
        const MapPrint page(*f.window);
        const PrintOptions o = options(QPageSize::A4, QPageLayout::Portrait, asked);
        QString why;
        QVERIFY2(page.writePdf(f.pdf(), o, &why), qPrintable(why));
        QCOMPARE(squeezed(textIn(f.pdf(), page.layout(MapPrint::pageLayout(o)).northArrow)),
                 asked ? QStringLiteral("北") : QString());
    }

    // A georeferenced map (2 m a pixel, turned 30 degrees): the page's ratio
    // comes from the georeference, whatever the calibrated scale says; the
    // north arrow points to true north (30 degrees less the meridian
    // convergence, a third of a degree here); the grid is labelled in
    // degrees and minutes of longitude and latitude.
    void georeferencedPage()
    {
        MapFixture f(QStringLiteral("1:100"));
        const double a = 30 * M_PI / 180;
        std::vector<geo::ControlPoint> pts;
        for (const QPointF &p : {QPointF(0, 0), QPointF(400, 0), QPointF(0, 400), QPointF(400, 400)})
            pts.push_back({p, {571000 + 2 * (std::cos(a) * p.x() + std::sin(a) * p.y()),
                               2772000 + 2 * (std::sin(a) * p.x() - std::cos(a) * p.y())}, true});
        const auto g = geo::makeGeoreference(geo::Method::Helmert, 4543, geo::kCgcs2000, pts,
                                             georefcommands::pictureOrigin(f.window.get()), QSize(400, 400), nullptr);
        QVERIFY(g);
        f.window->geoStatus()->setGeoreference(g);
        const MapPrint page(*f.window, QDate(2024, 5, 3));
        QVERIFY(page.georeferenced());
        QVERIFY2(std::abs(page.northAngle() - 29.7) < 0.2, qPrintable(QString::number(page.northAngle())));
        PrintOptions o = options(QPageSize::A4, QPageLayout::Landscape, true);
        o.grid = true;
        const MapPrint::Layout at = page.layout(MapPrint::pageLayout(o));
        const double perMm = 2.0 / 15 / 1.000062 * platform::pixelsToTwips(page.source().width()) / at.map.width();
        QCOMPARE(*page.ratioText(at), QStringLiteral("约1:") + calibration::roundedNumber(perMm * 1000));
        QString why;
        QVERIFY2(page.writePdf(f.pdf(), o, &why), qPrintable(why));
        QVERIFY(textIn(f.pdf(), at.scale).contains(*page.ratioText(at)));
        const QString grid = textIn(f.pdf(), at.map);
        QVERIFY2(grid.contains(QRegularExpression(QStringLiteral("102°\\d\\d′(\\d\\d″)?E"))), qPrintable(grid));
        QVERIFY2(grid.contains(QRegularExpression(QStringLiteral("25°\\d\\d′(\\d\\d″)?N"))), qPrintable(grid));
        const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-artifacts");
        QDir().mkpath(shots);
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"),
                                                       QStringLiteral("-singlefile"), f.pdf(),
                                                       shots + QStringLiteral("/print-georeferenced")});
    }

    // A hidden layer is not on the page: its items are left out of the
    // legend as they are out of the printed map.
    void hiddenLayerLeftOut()
    {
        MapFixture f;
        f.window->mapModel()->setCategoryShown(int(data::categoryByKey(QStringLiteral("usrShool")) - &data::categories()[0]),
                                               false);
        const MapPrint page(*f.window, QDate(2024, 5, 3));
        QStringList legend;
        for (const MapPrint::LegendEntry &e : page.legend())
            legend << e.caption + QString::number(e.count);
        QCOMPARE(legend, QStringList{QStringLiteral("酒店宾馆3")});
    }

    // An empty map still prints: the legend says there is nothing on it.
    void emptyMap()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        w.resize(900, 700);
        w.show();
        const MapPrint page(w);
        QVERIFY(page.legend().isEmpty());
        const QString pdf = folder.file(QStringLiteral("empty.pdf"));
        const PrintOptions o;
        QString why;
        QVERIFY2(page.writePdf(pdf, o, &why), qPrintable(why));
        QCOMPARE(squeezed(textIn(pdf, page.layout(MapPrint::pageLayout(o)).legend)),
                 QStringLiteral("图例图上没有建筑物"));
    }

    // The commands follow the specified ones in 视图功能.
    void menu()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        QStringList names;
        for (QAction *a : w.findChild<QMenu *>(QStringLiteral("mnuVBar"))->actions())
            names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        // The map's own commands (zoom, layers) follow them.
        QCOMPARE(names.mid(0, 5), (QStringList{"mnuView", "mnuPrint", "-", "mnuPrintPreview", "mnuExportPdf"}));
        QCOMPARE(w.menuCommand(QStringLiteral("mnuPrintPreview"))->text(), QStringLiteral("打印预览…"));
        QCOMPARE(w.menuCommand(QStringLiteral("mnuPrintPreview"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+P")));
        QCOMPARE(w.menuCommand(QStringLiteral("mnuExportPdf"))->text(), QStringLiteral("导出PDF…"));
    }

    // The page's title and the PDF's own title follow the map's: the
    // clerk's title, and on a clerk's picture without one the program's
    // name (never the shipped picture's city).
    void pageTitle_data()
    {
        QTest::addColumn<QString>("title"); // set with 地图标题…; empty: none
        QTest::addColumn<bool>("ownPicture");
        QTest::addColumn<QString>("printed");
        QTest::newRow("own title") << "大理市航拍图" << false << "大理市航拍图";
        QTest::newRow("own picture, own title") << "大理市航拍图" << true << "大理市航拍图";
        QTest::newRow("own picture, no title") << "" << true << "城市基本信息";
    }
    void pageTitle()
    {
        QFETCH(QString, title);
        QFETCH(bool, ownPicture);
        QFETCH(QString, printed);
        MapFixture f;
        if (!title.isEmpty())
            QVERIFY(f.window->setMapTitle(title));
        if (ownPicture) {
            const QString path = f.folder.file(QStringLiteral("own.png"));
            QImage own(QSize(800, 600), QImage::Format_RGB32);
            own.fill(Qt::darkGreen);
            QVERIFY(own.save(path, "png"));
            QVERIFY(f.window->openMapPicture(path));
        }
        const MapPrint page(*f.window, QDate(2024, 5, 3));
        QCOMPARE(page.title(), printed);
        const PrintOptions o = options(QPageSize::A4, QPageLayout::Landscape);
        QString why;
        QVERIFY2(page.writePdf(f.pdf(), o, &why), qPrintable(why));
        QCOMPARE(squeezed(textIn(f.pdf(), page.layout(MapPrint::pageLayout(o)).title)), printed);
        QVERIFY(run(QStringLiteral("pdfinfo"), {f.pdf()}).contains(QRegularExpression(
            QStringLiteral("Title:\\s+") + QRegularExpression::escape(printed) + QStringLiteral(" 2024"))));
    }

    // 导出PDF…: the page dialog's choices reach the file, and the clerk is
    // told where it went.
    void exportCommand()
    {
        MapFixture f;
        platform::ScriptedPrompter prompts;
        prompts.setWhileOpen([](const platform::ScriptedPrompter::Shown &s) {
            if (s.kind != platform::ScriptedPrompter::Kind::Dialog)
                return;
            auto *choice = qobject_cast<PrintPageDialog *>(s.dialog.data());
            QVERIFY(choice);
            choice->paper()->setCurrentIndex(choice->paper()->findText(QStringLiteral("A3")));
            choice->orientation()->setCurrentIndex(choice->orientation()->findText(QStringLiteral("纵向")));
            choice->northArrow()->setChecked(true);
        });
        prompts.answer(int(QDialog::Accepted));
        prompts.answer(f.pdf());
        f.window->menuCommand(QStringLiteral("mnuExportPdf"))->trigger();
        QCOMPARE(prompts.unanswered(), 1); // the closing message
        QCOMPARE(prompts.shown().size(), 3);
        QCOMPARE(prompts.shown().at(0).title, QStringLiteral("导出PDF"));
        QCOMPARE(prompts.shown().at(1).kind, platform::ScriptedPrompter::Kind::SaveFile);
        QVERIFY(prompts.shown().at(1).title.endsWith(QStringLiteral("昆明市卫星影象图.pdf")));
        QCOMPARE(prompts.shown().at(2).text, QStringLiteral("地图已导出为PDF:\n") + QDir::toNativeSeparators(f.pdf()));
        QCOMPARE(pageSize(f.pdf()), QSize(842, 1191));
        const MapPrint page(*f.window);
        const PrintOptions o = options(QPageSize::A3, QPageLayout::Portrait, true);
        QCOMPARE(squeezed(textIn(f.pdf(), page.layout(MapPrint::pageLayout(o)).northArrow)), QStringLiteral("北"));
    }

    // Cancelled in the page dialog or in the save dialog: no file, no message.
    void exportCancelled_data()
    {
        QTest::addColumn<int>("dialogAnswer");
        QTest::addColumn<int>("prompts");
        QTest::newRow("page dialog") << int(QDialog::Rejected) << 1;
        QTest::newRow("save dialog") << int(QDialog::Accepted) << 2;
    }
    void exportCancelled()
    {
        QFETCH(int, dialogAnswer);
        QFETCH(int, prompts);
        MapFixture f;
        platform::ScriptedPrompter scripted;
        scripted.answer(dialogAnswer);
        scripted.answer(QString());
        f.window->menuCommand(QStringLiteral("mnuExportPdf"))->trigger();
        QCOMPARE(scripted.shown().size(), prompts);
        QVERIFY(QDir(f.folder.path()).entryList({QStringLiteral("*.pdf")}).isEmpty());
    }

    // A file that cannot be written is reported, and nothing is left behind.
    void exportFails()
    {
        MapFixture f;
        platform::ScriptedPrompter prompts;
        const QString path = f.folder.file(QStringLiteral("no such folder/map.pdf"));
        prompts.answer(int(QDialog::Accepted));
        prompts.answer(path);
        f.window->menuCommand(QStringLiteral("mnuExportPdf"))->trigger();
        QCOMPARE(prompts.shown().size(), 3);
        QVERIFY2(prompts.shown().at(2).text.startsWith(QStringLiteral("没有导出PDF, 文件“%1”写不成: ")
                                                           .arg(QDir::toNativeSeparators(path))),
                 qPrintable(prompts.shown().at(2).text));
        QVERIFY(!QFileInfo::exists(path));
    }

    // 打印预览…: Qt's preview of one page, with the north arrow's check box
    // in its tool bar; ticking it paints the page again.
    void previewCommand()
    {
        MapFixture f;
        platform::ScriptedPrompter prompts;
        int pages = -1;
        bool hasCheckBox = false;
        int paintsAfterTick = 0;
        prompts.setWhileOpen([&](const platform::ScriptedPrompter::Shown &s) {
            auto *dialog = qobject_cast<QPrintPreviewDialog *>(s.dialog.data());
            QVERIFY(dialog);
            auto *preview = dialog->findChild<QPrintPreviewWidget *>();
            QVERIFY(preview);
            preview->updatePreview();
            pages = preview->pageCount();
            auto *north = dialog->findChild<QToolBar *>()->findChild<QCheckBox *>(QStringLiteral("chkNorthArrow"));
            hasCheckBox = north != nullptr;
            if (!north)
                return;
            connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [&paintsAfterTick] { ++paintsAfterTick; });
            north->setChecked(true);
        });
        f.window->menuCommand(QStringLiteral("mnuPrintPreview"))->trigger();
        QCOMPARE(prompts.shown().size(), 1);
        QCOMPARE(prompts.shown().at(0).kind, platform::ScriptedPrompter::Kind::Dialog);
        QCOMPARE(pages, 1);
        QVERIFY(hasCheckBox);
        QCOMPARE(paintsAfterTick, 1);
    }
};

CITYINFO_TEST_MAIN(tst_Print)

#include "tst_print.moc"
