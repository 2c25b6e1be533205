// Files dropped on the main window: told apart by their content, refused
// while dragged when the window has no use for them, and each kind handed
// to its command after the clerk's yes: a picture becomes the map's, a CSV
// goes through the import preview, a database opens in a new run of the
// program that takes this one's place.

#include "MapWindow.h"

#include "platform/Shell.h"
#include "workspace/FileDrop.h"
#include "workspace/MapPicture.h"

#include <QImageWriter>
#include <QMimeData>
#include <QUrl>

using Kind = FileDrop::Kind;
Q_DECLARE_METATYPE(FileDrop::Kind)

namespace {

const QString kAccessFixture = QStringLiteral(CITYINFO_ACCESS_FIXTURES "/jet4-empty.mdb");

QString writePicture(const QString &path, const char *format)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return QImageWriter(path, format).write(image) ? path : QString();
}

// Delivers a drag of `urls` onto the widget as the window system does: an
// entering, a move and, when the entering was taken, the drop. True when
// the window took the drag.
bool dropOn(QWidget *target, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return move.isAccepted() && drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

bool dropOn(QWidget *target, const QString &path)
{
    return dropOn(target, {QUrl::fromLocalFile(path)});
}

// startAnotherRun observed, not done.
class AnotherRun
{
public:
    AnotherRun()
    {
        platform::setStartAnotherRunHandler([this](const QStringList &arguments) {
            started << arguments;
            return startable;
        });
    }
    ~AnotherRun() { platform::setStartAnotherRunHandler({}); }
    QList<QStringList> started;
    bool startable = true;
};

} // namespace

class tst_FileDrop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The kind by the content, whatever the name says (a CSV by its name).
    void kinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // "png", "jpeg": a picture; "sqlite": a city database
        QTest::addColumn<Kind>("kind");
        QTest::newRow("png named .txt") << "map.txt" << QByteArray("png") << Kind::Picture;
        QTest::newRow("jpeg") << "aerial.JPG" << QByteArray("jpeg") << Kind::Picture;
        QTest::newRow("csv") << "rows.CSV" << QByteArray("类别,名称\n") << Kind::Table;
        QTest::newRow("text that looks like a PBM, named .csv")
            << "p1.csv" << QByteArray("P1\n1 1\n1\n") << Kind::Table;
        QTest::newRow("city database named .dat") << "city.dat" << QByteArray("sqlite") << Kind::Database;
        // A GeoPackage is an SQLite file, and goes to the GIS import all the same.
        QTest::newRow("geopackage") << "points.GPKG" << QByteArray("sqlite") << Kind::Table;
        QTest::newRow("geojson") << "points.geojson" << QByteArray("{\"type\": \"FeatureCollection\"}") << Kind::Table;
        QTest::newRow("access") << "old.mdb" << QByteArray("access") << Kind::AccessDatabase;
        QTest::newRow("text named .mdb") << "Data.mdb" << QByteArray("not a database\n") << Kind::None;
        QTest::newRow("text named .png") << "map.png" << QByteArray("not a picture\n") << Kind::None;
        QTest::newRow("empty") << "empty.jpg" << QByteArray() << Kind::None;
        QTest::newRow("a folder") << "" << QByteArray() << Kind::None;
    }
    void kinds()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(Kind, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(name);
        if (name.isEmpty())
            path = dir.path();
        else if (content == "png" || content == "jpeg")
            QVERIFY(!writePicture(path, content.constData()).isEmpty());
        else if (content == "sqlite")
            QVERIFY(testsupport::ProgramFolder::createDatabase(path));
        else if (content == "access")
            QVERIFY(QFile::copy(kAccessFixture, path));
        else
            QVERIFY(testsupport::writeAll(path, content));
        QCOMPARE(FileDrop::kindOf(path), kind);
    }

    // Several files, an address of another machine, or a file of no use:
    // the drag is refused, and nothing is asked.
    void refused_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("two pictures") << "two pictures";
        QTest::newRow("remote") << "remote";
        QTest::newRow("no such file") << "no such file";
        QTest::newRow("nothing") << "nothing";
    }
    void refused()
    {
        QFETCH(QString, what);
        MapWindow m;
        QList<QUrl> urls;
        if (what == QLatin1String("two pictures")) {
            for (const char *name : {"a.png", "b.png"})
                urls << QUrl::fromLocalFile(writePicture(m.folder().file(QLatin1String(name)), "png"));
        } else if (what == QLatin1String("remote")) {
            urls << QUrl(QStringLiteral("https://example.com/map.png"));
        } else if (what == QLatin1String("no such file")) {
            urls << QUrl::fromLocalFile(m.folder().file(QStringLiteral("gone.png")));
        }
        QVERIFY(!dropOn(m.view()->viewport(), urls));
        QVERIFY(!dropOn(&m.main(), urls));
        QTest::qWait(20);
        QCOMPARE(m.prompts().shown().size(), 0);
    }

    // A picture: Yes makes it the map's picture, remembered; No leaves the map.
    void picture()
    {
        MapWindow m;
        const QString path = writePicture(m.folder().file(QStringLiteral("航拍 照片.jpg")), "jpeg");
        m.prompts().answer(platform::vbNo);
        QVERIFY(dropOn(m.view()->viewport(), path));
        QTRY_COMPARE(m.prompts().shown().size(), 1);
        QVERIFY(m.prompts().shown().at(0).text.contains(path));
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("MapPicture")), QString());

        m.prompts().answer(platform::vbYes);
        QVERIFY(dropOn(&m.main(), path)); // on the menu bar's side of the window too
        QTRY_COMPARE(modIni::ReadIniValue(QStringLiteral("MapPicture")), path);
        QCOMPARE(m.main().picMap()->picture().size(), QSize(64, 48));
    }

    // A CSV goes through the import preview: confirmed, its rows are stored
    // and on the map.
    void table()
    {
        MapWindow m;
        const QString path = m.folder().file(QStringLiteral("新 店.csv"));
        QVERIFY(testsupport::writeAll(path, "类别,名称,左(缇),上(缇)\n酒店宾馆,新店,1500,3000\n"));
        m.prompts().answer(QDialog::Accepted);
        QVERIFY(dropOn(m.view()->viewport(), path));
        QTRY_COMPARE(m.rows(), (QList<QVariantList>{{"usrHotel1", "新店", 1500.0, 3000.0}}));
        QCOMPARE(m.prompts().shown().at(0).kind, platform::ScriptedPrompter::Kind::Dialog);
        QTRY_VERIFY(m.model()->item(*map::ItemKey::fromCtlName(QStringLiteral("usrHotel1"))));
    }

    // A database: Yes starts the program anew on it and this run ends; No,
    // or the database already open, leaves everything as it is.
    void database_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("city database") << "sqlite";
        QTest::newRow("access") << "access";
    }
    void database()
    {
        QFETCH(QString, content);
        MapWindow m;
        AnotherRun run;
        const QString path = m.folder().file(QStringLiteral("别的 城市.mdb"));
        QVERIFY(content == QLatin1String("sqlite") ? testsupport::ProgramFolder::createDatabase(path)
                                                   : QFile::copy(kAccessFixture, path));
        m.prompts().answer(platform::vbNo);
        QVERIFY(dropOn(m.view()->viewport(), path));
        QTRY_COMPARE(m.prompts().shown().size(), 1);
        QVERIFY(run.started.isEmpty());
        QVERIFY(!m.folder().ended());

        m.prompts().answer(platform::vbYes);
        QVERIFY(dropOn(m.view()->viewport(), path));
        QTRY_COMPARE(run.started, (QList<QStringList>{{path}}));
        QVERIFY(m.folder().ended());
        QCOMPARE(m.folder().endStatus(), 0);
    }

    // The database already open is not opened again; a run that cannot be
    // started is said, and this one goes on.
    void sameDatabaseAndFailedStart()
    {
        MapWindow m;
        AnotherRun run;
        QVERIFY(dropOn(m.view()->viewport(), m.db()));
        QTRY_COMPARE(m.prompts().shown().size(), 1);
        QVERIFY(m.prompts().shown().at(0).text.contains(QStringLiteral("就是现在打开的数据库")));
        QVERIFY(run.started.isEmpty());

        run.startable = false;
        const QString other = m.folder().file(QStringLiteral("other.mdb"));
        QVERIFY(testsupport::ProgramFolder::createDatabase(other));
        m.prompts().answer(platform::vbYes);
        QVERIFY(dropOn(m.view()->viewport(), other));
        QTRY_COMPARE(m.prompts().shown().size(), 3);
        QVERIFY(m.prompts().shown().at(2).text.contains(QStringLiteral("没有打开")));
        QVERIFY(!m.folder().ended());
    }
};

CITYINFO_REGISTER_TEST(tst_FileDrop)
#include "tst_filedrop.moc"
