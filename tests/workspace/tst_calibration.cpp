// The scale calibrated on the map: two points clicked at any zoom and the
// real distance between them make the scale text that the distance window
// turns back into those metres; cancelling at any step changes nothing.

#include "MapWindow.h"

#include "platform/Twips.h"
#include "tools/frmSpace.h"
#include "workspace/ScaleCalibration.h"

namespace {

QString lastLine(const QString &note)
{
    return note.split(QStringLiteral("\r\n")).constLast();
}

// The distance window's result for two buildings at these places, under
// the scale stored now.
QString measured(const QPointF &a, const QPointF &b)
{
    const auto tag = [](const QPointF &p) { return QStringLiteral("%1|%2").arg(p.y()).arg(p.x()); };
    return lastLine(frmSpace::resultText(QStringLiteral("A"), tag(a), QStringLiteral("B"), tag(b),
                                         modIni::ReadIniValue(QStringLiteral("scale"), QStringLiteral("1:100"))));
}

} // namespace

class tst_Calibration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two points (twips) and the metres between them: the stored factor
    // times the straight-line distance gives the metres back, exactly as
    // the distance window writes them.
    void scaleText_data()
    {
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<double>("metres");
        QTest::addColumn<QString>("result"); // the distance window's last line
        QTest::newRow("3-4-5") << QPointF(1500, 1500) << QPointF(6000, 7500) << 750.0 << "核算比例尺   750";
        QTest::newRow("a third") << QPointF(0, 0) << QPointF(3000, 0) << 1000.0 << "核算比例尺   1000";
        QTest::newRow("across an aerial photo") << QPointF(15, 30) << QPointF(180015, 90030) << 2500.5
                                                << "核算比例尺   2500.5";
        QTest::newRow("a few metres") << QPointF(300, 300) << QPointF(301, 300) << 0.25 << "核算比例尺   0.25";
    }
    void scaleText()
    {
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(double, metres);
        QFETCH(QString, result);
        testsupport::ProgramFolder folder;
        const auto scale = calibration::scaleText(a, b, metres);
        QVERIFY(scale);
        QVERIFY(scale->startsWith(QStringLiteral("1:")));
        QVERIFY(scale->toUtf8().size() <= 78); // it comes back whole from the settings
        modIni::WriteIniValue(QStringLiteral("scale"), *scale);
        QCOMPARE(measured(a, b), result);
        QCOMPARE(measured(b, a), result);
        QCOMPARE(calibration::scaleText(a, a, metres), std::nullopt);
    }

    void parseMetres_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("metres"); // 0: refused
        QTest::newRow("whole") << "750" << 750.0;
        QTest::newRow("blanks and 米") << " 1500.5 米 " << 1500.5;
        QTest::newRow("m") << "20m" << 20.0;
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("negative") << "-3" << 0.0;
        QTest::newRow("words") << "很远" << 0.0;
        QTest::newRow("not finite") << "inf" << 0.0;
    }
    void parseMetres()
    {
        QFETCH(QString, typed);
        QFETCH(double, metres);
        QCOMPARE(calibration::parseMetres(typed).value_or(0), metres);
    }

    // The ratio the clerk is told, for a screen of so many pixels an inch:
    // at 96 a centimetre is 15 * 96 / 2.54 = 566.9 twips.
    void ratioText_data()
    {
        QTest::addColumn<double>("metresPerTwip");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.1 m a twip") << 0.1 << 96.0 << "约1:5,670（在本屏幕上 1厘米 = 56.7 米）";
        QTest::newRow("the issue's example") << 0.6667 << 96.0 << "约1:37,800（在本屏幕上 1厘米 = 378 米）";
        QTest::newRow("a large screen") << 0.6667 << 144.0 << "约1:56,700（在本屏幕上 1厘米 = 567 米）";
        QTest::newRow("a building plan") << 0.001 << 96.0 << "约1:56.7（在本屏幕上 1厘米 = 0.567 米）";
        QTest::newRow("a province") << 20.0 << 96.0 << "约1:1,130,000（在本屏幕上 1厘米 = 11,300 米）";
    }
    void ratioText()
    {
        QFETCH(double, metresPerTwip);
        QFETCH(double, dpi);
        QFETCH(QString, text);
        QCOMPARE(calibration::ratioText(metresPerTwip, dpi), text);
    }

    // The instruction breaks no word (the box used to put 取 and 消 on two
    // lines): it comes in lines short enough for any message box.
    void instructionKeepsWordsWhole()
    {
        MapWindow m;
        m.prompts().answer(platform::vbOK);
        m.main().menuCommand(QStringLiteral("mnuCalibrateScale"))->trigger();
        QCOMPARE(m.prompts().shown().size(), 1);
        const QString text = m.prompts().shown().at(0).text;
        QVERIFY(text.contains(QStringLiteral("取消")));
        const QFontMetrics metrics(QApplication::font());
        for (const QString &line : text.split(QLatin1Char('\n')))
            QVERIFY2(metrics.horizontalAdvance(line) <= 250, qPrintable(line));
        QTest::keyClick(m.view(), Qt::Key_Escape);
    }

    // The command on the map: the points clicked, the distance typed; Esc,
    // another button, Cancel, a distance that is no number or one point
    // twice store nothing.
    void calibrateOnTheMap_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QStringList>("steps"); // "x,y" a left click in the view, "esc", "right"
        QTest::addColumn<QString>("typed");     // null: no distance is asked
        QTest::addColumn<QString>("scale");     // stored afterwards
        QTest::addColumn<QString>("told");      // the start of the last message, if any
        QTest::newRow("at 100 %") << 1.0 << QStringList{"100,100", "400,500"} << "750" << "1:0.1" << "比例尺已标定为 约1:";
        QTest::newRow("at 250 %") << 2.5 << QStringList{"100,100", "250,300"} << "150" << "1:0.1" << "比例尺已标定为 约1:";
        QTest::newRow("cancelled") << 1.0 << QStringList{"100,100", "400,500"} << "" << "1:100" << "";
        QTest::newRow("no number") << 1.0 << QStringList{"100,100", "400,500"} << "很远" << "1:100" << "距离必须是大于 0 的数";
        QTest::newRow("Esc") << 1.0 << QStringList{"100,100", "esc", "400,500"} << QString() << "1:100" << "";
        QTest::newRow("another button") << 1.0 << QStringList{"right", "100,100", "400,500"} << QString() << "1:100" << "";
        QTest::newRow("one point twice") << 1.0 << QStringList{"100,100", "100,100"} << QString() << "1:100"
                                         << "两个点是同一个点";
    }
    void calibrateOnTheMap()
    {
        QFETCH(double, zoom);
        QFETCH(QStringList, steps);
        QFETCH(QString, typed);
        QFETCH(QString, scale);
        QFETCH(QString, told);
        MapWindow m({{"usrHotel1", "Grand Hotel", 1500, 1500}});
        modIni::WriteIniValue(QStringLiteral("scale"), QStringLiteral("1:100"));
        m.view()->zoomAt(zoom, QPointF(0, 0));
        m.prompts().answer(platform::vbOK);
        if (!typed.isNull())
            m.prompts().answer(typed);
        m.main().menuCommand(QStringLiteral("mnuCalibrateScale"))->trigger();
        QVERIFY(m.view()->isPicking());
        QWindow *window = m.main().windowHandle();
        for (const QString &step : steps) {
            if (step == QLatin1String("esc")) {
                QTest::keyClick(m.view(), Qt::Key_Escape);
            } else if (step == QLatin1String("right")) {
                QTest::mouseClick(window, Qt::RightButton, {}, m.inWindow(QPoint(300, 300)));
            } else {
                const QStringList xy = step.split(QLatin1Char(','));
                QTest::mouseClick(window, Qt::LeftButton, {}, m.inWindow(QPoint(xy[0].toInt(), xy[1].toInt())));
            }
        }
        QTRY_VERIFY(!m.view()->isPicking());
        QTest::qWait(20); // the distance is asked once the click has been handled
        QStringList inputs;
        QString last;
        for (const auto &shown : m.prompts().shown()) {
            if (shown.kind == platform::ScriptedPrompter::Kind::Input)
                inputs << shown.text;
            else
                last = shown.text;
        }
        QCOMPARE(inputs.size(), typed.isNull() ? 0 : 1);
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("scale")), scale);
        if (!told.isEmpty())
            QVERIFY2(last.startsWith(told), qPrintable(last));
        QVERIFY(m.view()->pickedPoints().isEmpty());
        // The item under the first point was not pressed.
        QCOMPARE(m.rows().at(0).at(2).toDouble(), 1500.0);
    }
};

CITYINFO_REGISTER_TEST(tst_Calibration)
#include "tst_calibration.moc"
