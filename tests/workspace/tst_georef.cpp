// 地图配准… and 清除配准 on the main window: points clicked on the picture
// and typed, or brought by a world file, a GeoTIFF or a QGIS points file;
// the georeference stored in the database for every clerk; the pointer's
// coordinates in the status bar.

#include "MapWindow.h"

#include "geo/GeorefStore.h"
#include "geo/Proj.h"
#include "workspace/GeoStatus.h"
#include "workspace/GeorefCommands.h"
#include "workspace/GeorefDialog.h"
#include "workspace/MapPicture.h"

#include <QComboBox>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

namespace {

// Kunming at 2 m a pixel, north up, in CGCS2000 / 3-degree Gauss-Kruger CM 102E.
QPointF worldOf(const QPointF &pixel)
{
    return {571000 + 2 * pixel.x(), 2772000 - 2 * pixel.y()};
}

QPointF lonLatOf(const QPointF &pixel)
{
    return *geo::CrsTransform(4543, geo::kCgcs2000).forward(worldOf(pixel));
}

void typeCell(QTableWidget *t, int row, int column, double value)
{
    t->item(row, column)->setText(QString::number(value, 'f', 8));
}

QString artifacts()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-artifacts");
    QDir().mkpath(dir);
    return dir;
}

QString tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

class tst_Georef : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A click on the picture adds a point at the clicked pixel; its typed
    // longitude and latitude give residuals, the RMS, the fit's zone and
    // the advice; a point typed wrong shows its residual and, switched
    // off, no longer counts.
    void pointsClickedAndTyped()
    {
        MapWindow w;
        const QImage picture = w.main().picMap()->picture();
        GeorefDialog d(picture, QPointF(1125, 135), {}, std::nullopt, &w.main());
        d.resize(1100, 680);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto *picker = d.findChild<QGraphicsView *>(QStringLiteral("picPoints"));
        picker->resetTransform();
        picker->centerOn(0, 0);
        const QList<QPointF> pixels{{20, 30}, {400, 40}, {380, 300}, {30, 280}};
        for (const QPointF &p : pixels)
            QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, picker->mapFromScene(p));
        QTableWidget *t = d.table();
        QCOMPARE(t->rowCount(), 4);
        for (int r = 0; r < 4; ++r) {
            QCOMPARE(t->item(r, GeorefDialog::PixelX)->data(Qt::UserRole).toDouble(), pixels[r].x());
            QCOMPARE(t->item(r, GeorefDialog::PixelY)->data(Qt::UserRole).toDouble(), pixels[r].y());
        }
        QVERIFY(!d.okButton()->isEnabled());
        for (int r = 0; r < 4; ++r) {
            QPointF ll = lonLatOf(pixels[r]);
            if (r == 3)
                ll += QPointF(0, 0.0001); // about 11 m north of where it is
            typeCell(t, r, GeorefDialog::First, ll.x());
            typeCell(t, r, GeorefDialog::Second, ll.y());
        }
        QVERIFY2(d.okButton()->isEnabled(), qPrintable(d.adviceLabel()->text()));
        QVERIFY(d.fitLabel()->text().contains(QStringLiteral("EPSG:4543")));
        QVERIFY(d.adviceLabel()->text().startsWith(QStringLiteral("建议使用")));
        const double wrong = t->item(3, GeorefDialog::Residual)->text().toDouble();
        QVERIFY2(wrong > 2, qPrintable(t->item(3, GeorefDialog::Residual)->text()));
        QVERIFY(d.rmsLabel()->text().contains(QStringLiteral("4 个点")));
        d.grab().save(artifacts() + QStringLiteral("/georef-dialog.png"));

        t->item(3, GeorefDialog::Enabled)->setCheckState(Qt::Unchecked);
        QVERIFY(d.rmsLabel()->text().contains(QStringLiteral("3 个点")));
        QVERIFY(d.rmsLabel()->text().startsWith(QStringLiteral("0.00")));
        // Out of the fit, its residual is its whole error, about 11 m.
        QVERIFY(t->item(3, GeorefDialog::Residual)->text().toDouble() > 10);
        d.method()->setCurrentIndex(int(geo::Method::Projective)); // 4 points needed, 3 on
        QVERIFY(!d.okButton()->isEnabled());
        d.method()->setCurrentIndex(int(geo::Method::Affine));
        d.accept();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const auto g = d.georeference();
        QVERIFY(g);
        QCOMPARE(g->fitEpsg, 4543);
        QCOMPARE(g->displayEpsg, geo::kCgcs2000);
        const QPointF at = *g->toWorld.map({200, 150});
        QVERIFY(std::hypot(at.x() - worldOf({200, 150}).x(), at.y() - worldOf({200, 150}).y()) < 0.01);
    }

    // Coordinates typed as eastings and northings of a projected system
    // are fitted in that system.
    void projectedCoordinates()
    {
        MapWindow w;
        GeorefDialog d(w.main().picMap()->picture(), QPointF(1125, 135), {}, std::nullopt, &w.main());
        d.inputCrs()->setText(QStringLiteral("4543"));
        for (const QPointF &p : {QPointF(10, 10), QPointF(300, 20), QPointF(150, 250)})
            d.addPoint(p, worldOf(p));
        QVERIFY(d.table()->horizontalHeaderItem(GeorefDialog::First)->text().contains(QStringLiteral("东坐标")));
        QVERIFY(d.okButton()->isEnabled());
        d.inputCrs()->setText(QStringLiteral("999999"));
        QVERIFY(!d.okButton()->isEnabled());
        QVERIFY(d.adviceLabel()->text().contains(QStringLiteral("不是已知的坐标系")));
    }

    // 地图配准… stores what the dialog made; the program of another clerk
    // (a new window on the same folder) reads it, shows the status bar
    // and the pointer's longitude/latitude; 清除配准 takes it away.
    void storedForEveryClerkAndCleared()
    {
        MapWindow w;
        QVERIFY(!w.main().findChild<QStatusBar *>() || w.main().statusBar()->isHidden());
        w.prompts().setWhileOpen([&](const platform::ScriptedPrompter::Shown &s) {
            if (s.kind != platform::ScriptedPrompter::Kind::Dialog)
                return;
            auto *d = qobject_cast<GeorefDialog *>(s.dialog.data());
            for (const QPointF &p : {QPointF(10, 10), QPointF(300, 20), QPointF(150, 250), QPointF(320, 260)})
                d->addPoint(p, lonLatOf(p));
            d->accept();
        });
        w.prompts().answer(int(QDialog::Accepted));
        w.prompts().answer(platform::vbOK);
        w.main().menuCommand(QStringLiteral("mnuGeoref"))->trigger();
        QVERIFY(testsupport::settle());
        QCOMPARE(testsupport::query(w.db(), QStringLiteral("SELECT FitSrid, DisplaySrid FROM tblGeoref")).value(0),
                 (QVariantList{4543, 4490}));
        w.prompts().setWhileOpen({});

        GeoStatus *status = w.main().geoStatus();
        QVERIFY(status->frame());
        QVERIFY(w.main().statusBar()->isVisible());
        // The pointer over the picture's pixel (150, 100).
        const QPointF origin = georefcommands::pictureOrigin(&w.main()) / 15;
        const QPoint viewPoint = w.view()->mapFromScene(origin + QPointF(150, 100));
        QMouseEvent move(QEvent::MouseMove, QPointF(viewPoint), w.view()->viewport()->mapToGlobal(QPointF(viewPoint)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w.view()->viewport(), &move);
        QVERIFY2(!status->label()->text().isEmpty(), qPrintable(status->textAt(origin + QPointF(150, 100))));
        const QPointF expected = lonLatOf({150, 100});
        const QString text = status->label()->text();
        QVERIFY2(text.contains(QString::number(expected.x(), 'f', 6)), qPrintable(text));
        QVERIFY2(text.contains(QString::number(expected.y(), 'f', 6)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("CM 102E")));
        w.main().grab().save(artifacts() + QStringLiteral("/georeferenced-map.png"));

        w.prompts().answer(platform::vbYes);
        w.main().menuCommand(QStringLiteral("mnuClearGeoref"))->trigger();
        QVERIFY(testsupport::settle());
        QCOMPARE(testsupport::query(w.db(), QStringLiteral("SELECT count(*) FROM tblGeoref")).value(0).value(0).toInt(), 0);
        QVERIFY(!status->frame());
        QVERIFY(w.main().statusBar()->isHidden());
    }

    // Points from files: a world file with its .prj, a QGIS points file,
    // and a GeoTIFF's own georeference offered when it becomes the map
    // picture. A damaged GeoTIFF is no georeference and asks nothing.
    void pointsFromFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("world file") << "world";
        QTest::newRow("QGIS points") << "points";
    }
    void pointsFromFiles()
    {
        QFETCH(QString, kind);
        MapWindow w;
        const QImage picture = w.main().picMap()->picture();
        const QString base = w.folder().file(QStringLiteral("map"));
        QVERIFY(picture.save(base + QStringLiteral(".png")));
        QString file;
        if (kind == "world") {
            file = base + QStringLiteral(".pgw");
            // The centre of the top-left pixel is 1 m in from the corner.
            QVERIFY(testsupport::writeAll(file, "2.0\n0.0\n0.0\n-2.0\n571001.0\n2771999.0\n"));
            QVERIFY(testsupport::writeAll(base + QStringLiteral(".prj"),
                                          tool(QStringLiteral("gdalsrsinfo"), {QStringLiteral("-o"),
                                                                                QStringLiteral("wkt_esri"),
                                                                                QStringLiteral("EPSG:4543")})
                                              .toUtf8()));
        } else {
            file = base + QStringLiteral(".points");
            QByteArray text = "#CRS: EPSG:4543\nmapX,mapY,sourceX,sourceY,enable,dX,dY,residual\n";
            for (const QPointF &p : {QPointF(10, 10), QPointF(300, 20), QPointF(150, 250), QPointF(320, 260)}) {
                const QPointF m = worldOf(p);
                text += QByteArray::number(m.x(), 'f', 3) + ',' + QByteArray::number(m.y(), 'f', 3) + ',' +
                        QByteArray::number(p.x()) + ',' + QByteArray::number(-p.y()) + ",1,0,0,0\n";
            }
            QVERIFY(testsupport::writeAll(file, text));
        }
        GeorefDialog d(picture, QPointF(1125, 135), base + QStringLiteral(".png"), std::nullopt, &w.main());
        QVERIFY(d.loadPointsFrom(file));
        QCOMPARE(d.inputCrs()->text(), QStringLiteral("4543"));
        QVERIFY(d.table()->rowCount() >= 4);
        QVERIFY(d.okButton()->isEnabled());
        QVERIFY2(d.rmsLabel()->text().startsWith(QStringLiteral("0.00")), qPrintable(d.rmsLabel()->text()));
        d.accept();
        const QPointF at = *d.georeference()->toWorld.map({77, 88});
        QVERIFY(std::hypot(at.x() - worldOf({77, 88}).x(), at.y() - worldOf({77, 88}).y()) < 0.01);
    }

    void geoTiffOffered_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("GeoTIFF") << false;
        QTest::newRow("damaged GeoTIFF") << true;
    }
    void geoTiffOffered()
    {
        QFETCH(bool, damaged);
        MapWindow w;
        const QString png = w.folder().file(QStringLiteral("plain.png"));
        const QString tif = w.folder().file(QStringLiteral("city.tif"));
        QVERIFY(QImage(400, 300, QImage::Format_RGB32).save(png));
        tool(QStringLiteral("gdal_translate"), {QStringLiteral("-q"), QStringLiteral("-a_srs"), QStringLiteral("EPSG:4543"),
                                                QStringLiteral("-a_ullr"), QStringLiteral("571000"),
                                                QStringLiteral("2772000"), QStringLiteral("571800"),
                                                QStringLiteral("2771400"), png, tif});
        QVERIFY(QFileInfo::exists(tif));
        if (damaged) {
            QByteArray bytes = testsupport::readAll(tif);
            // The image stays readable; the georeference's tags are garbage.
            for (qsizetype i = 8; i < std::min<qsizetype>(bytes.size(), 400); i += 3)
                bytes[i] = char(0xff);
            QVERIFY(testsupport::writeAll(tif, bytes));
        }
        w.prompts().answer(platform::vbYes);
        georefcommands::offerFromPicture(&w.main(), tif);
        QVERIFY(testsupport::settle());
        if (damaged) {
            QVERIFY(w.prompts().shown().isEmpty());
            QVERIFY(!w.main().geoStatus()->frame());
            return;
        }
        QCOMPARE(w.prompts().shown().size(), 1);
        QVERIFY(w.prompts().shown().first().text.contains(QStringLiteral("EPSG:4543")));
        const geo::GeoFrame *frame = w.main().geoStatus()->frame();
        QVERIFY(frame);
        const QPointF en = *frame->projectedOfTwips(frame->twipsOfPixel({200, 150}));
        QVERIFY(std::hypot(en.x() - 571400, en.y() - 2771700) < 0.01);
    }
};

CITYINFO_REGISTER_TEST(tst_Georef)
#include "tst_georef.moc"
