// The start-up question for an Access-format Data.mdb: the conversion run
// in a process of its own under a progress dialog, the old file kept beside
// the converted one, and every way it can fail leaving the old file byte
// for byte and nothing beside it.

#include "AccessTests.h"
#include "TestSupport.h"

#include "app/AccessStartup.h"
#include "app/clsCurrentDb.h"
#include "db/Backup.h"
#include "db/Session.h"
#include "platform/ScriptedPrompter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSignalSpy>

using namespace accesstests;
using platform::ScriptedPrompter;
using testsupport::ProgramFolder;

namespace {

// The progress dialog stays "open" until the conversion has ended, as it
// does for the clerk; `during` acts while it is open.
void whileConverting(ScriptedPrompter &prompts, const std::function<void(app::ConversionProgress *)> &during = {})
{
    prompts.setWhileOpen([during](const ScriptedPrompter::Shown &s) {
        auto *dialog = qobject_cast<app::ConversionProgress *>(s.dialog.data());
        if (!dialog)
            return;
        if (during)
            during(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isFinished(), 120000);
    });
}

const QStringList kUntouched{QStringLiteral("Data.mdb"), QStringLiteral("UserDefault.ini")};

} // namespace

class tst_AccessStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Yes: the progress dialog while it runs, then the old file kept beside
    // itself, the converted database in its name, the connection on it;
    // rows that could not be stored are told, with a warning.
    void yesConverts()
    {
        ProgramFolder folder;
        const QString path = writeCity(folder.file(QStringLiteral("Data.mdb")), 3, [](QList<jetwriter::Table> &t) {
            t[0].rows << t[0].rows.first();
        });
        const QByteArray before = sha256(path);
        ScriptedPrompter prompts;
        whileConverting(prompts);
        prompts.answer(platform::vbYes);
        prompts.answer(QDialog::Accepted);
        prompts.answer(platform::vbOK);
        QVERIFY(CurrentDb());
        QVERIFY(!folder.ended());
        QCOMPARE(prompts.shown().size(), 3);
        QVERIFY(prompts.shown().at(0).text.contains(QStringLiteral("Access 格式")));
        QVERIFY(prompts.shown().at(0).text.contains(QStringLiteral("Data.mdb.access")));
        QCOMPARE(prompts.shown().at(0).flags, platform::vbYesNo | platform::vbQuestion);
        QCOMPARE(prompts.shown().at(1).kind, ScriptedPrompter::Kind::Dialog);
        QCOMPARE(prompts.shown().at(1).text, QStringLiteral("ConversionProgress"));
        QVERIFY(prompts.shown().at(2).text.contains(QStringLiteral("有 1 行数据无法存入")));
        QVERIFY(prompts.shown().at(2).text.contains(QStringLiteral("Data.mdb.rejected.txt")));
        QCOMPARE(prompts.shown().at(2).flags, platform::vbExclamation);
        QCOMPARE(sha256(folder.file(QStringLiteral("Data.mdb.access"))), before);
        QCOMPARE(filesIn(folder.path()), (QStringList{QStringLiteral("Data.mdb"), QStringLiteral("Data.mdb.access"),
                                                      QStringLiteral("Data.mdb.backups"), QStringLiteral("Data.mdb.rejected.txt")}));
        QVERIFY(CurrentDb());
        QCOMPARE(testsupport::query(folder.file(QStringLiteral("Data.mdb")), QStringLiteral("SELECT count(*) FROM tblMap"))
                     .value(0).value(0).toInt(),
                 30);
        // The data as converted is among the copies 恢复备份… lists.
        QList<db::BackupCopy> copies;
        QString why;
        QVERIFY(testsupport::onDatabase([&] { return db::listBackups(*db::Session::current(), &copies, &why); }));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.at(0).reason, QStringLiteral("由 Access 文件转换 (原文件 Data.mdb.access)"));
        QCOMPARE(copies.at(0).items(), qint64(30));
    }

    // The copy of the converted data cannot be made (a file where its
    // folder goes): the conversion is refused, and the old file stays as
    // and where it was, with nothing beside it.
    void copyFailureRefused()
    {
        ProgramFolder folder;
        const QString path = writeCity(folder.file(QStringLiteral("Data.mdb")), 2);
        const QByteArray before = sha256(path);
        QVERIFY(testsupport::writeAll(folder.file(QStringLiteral("Data.mdb.backups")), "in the way"));
        ScriptedPrompter prompts;
        whileConverting(prompts);
        prompts.answer(platform::vbYes);
        prompts.answer(QDialog::Accepted);
        prompts.answer(platform::vbOK);
        QVERIFY(!CurrentDb());
        QVERIFY(folder.ended());
        QCOMPARE(prompts.shown().size(), 3);
        const QString text = prompts.shown().at(2).text;
        QVERIFY2(text.startsWith(QStringLiteral("转换数据库失败, 原文件没有改动。\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("不能备份库内数据: ")), qPrintable(text));
        QCOMPARE(sha256(path), before);
        QCOMPARE(filesIn(folder.path()), (QStringList{QStringLiteral("Data.mdb"), QStringLiteral("Data.mdb.backups"),
                                                      QStringLiteral("UserDefault.ini")}));
    }

    // A city column the old file lacks is left empty, and the clerk is told
    // which (damage may have changed its name).
    void missingColumnTold()
    {
        ProgramFolder folder;
        writeCity(folder.file(QStringLiteral("Data.mdb")), 2, [](QList<jetwriter::Table> &t) {
            t[0].columns.removeLast(); // tblMap's Width
            for (QVariantList &row : t[0].rows)
                row.removeLast();
        });
        ScriptedPrompter prompts;
        whileConverting(prompts);
        prompts.answer(platform::vbYes);
        prompts.answer(QDialog::Accepted);
        prompts.answer(platform::vbOK);
        QVERIFY(CurrentDb());
        QCOMPARE(prompts.shown().size(), 3);
        QCOMPARE(prompts.shown().at(2).text, QStringLiteral("数据库已转换, 但旧数据库中没有这些数据列, 转换后为空: tblMap.Width。"));
        QCOMPARE(prompts.shown().at(2).flags, platform::vbExclamation);
    }

    // No, or no answer: the program ends as it does for any file it cannot
    // open, and the file is as it was.
    void noLeavesFile_data()
    {
        QTest::addColumn<bool>("answerNo");
        QTest::newRow("No") << true;
        QTest::newRow("closed") << false;
    }
    void noLeavesFile()
    {
        QFETCH(bool, answerNo);
        ProgramFolder folder;
        const QString path = writeCity(folder.file(QStringLiteral("Data.mdb")), 2);
        const QByteArray before = sha256(path);
        ScriptedPrompter prompts;
        if (answerNo)
            prompts.answer(platform::vbNo);
        QVERIFY(!CurrentDb());
        QVERIFY(folder.ended());
        QCOMPARE(folder.endStatus(), 1);
        QCOMPARE(prompts.shown().size(), 1);
        QCOMPARE(sha256(path), before);
        QCOMPARE(filesIn(folder.path()), kUntouched);
    }

    // A conversion that is refused says why in Chinese, the converter's own
    // text on a line of its own, with the warning icon; the old file stays
    // where and as it was, and the program then ends as without the question.
    void refusalInChinese()
    {
        ProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Data.mdb"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("jet4-types.mdb")), path));
        const QByteArray before = sha256(path);
        ScriptedPrompter prompts;
        whileConverting(prompts);
        prompts.answer(platform::vbYes);
        prompts.answer(QDialog::Accepted);
        prompts.answer(platform::vbOK);
        QVERIFY(!CurrentDb());
        QVERIFY(folder.ended());
        QCOMPARE(prompts.shown().size(), 3);
        const QString text = prompts.shown().at(2).text;
        QVERIFY2(text.startsWith(QStringLiteral("转换数据库失败, 原文件没有改动。\n这不是城市数据库: 缺少数据表 tblMap、酒店宾馆")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\n\nthe file lacks city tables: tblMap, ")),
                 qPrintable(text));
        QCOMPARE(prompts.shown().at(2).flags, platform::vbExclamation);
        QCOMPARE(sha256(path), before);
        QCOMPARE(filesIn(folder.path()), kUntouched);
    }

    // When Data.mdb.access is taken, the old file gets the next free name
    // and the question says which; the other file is left alone.
    void keptNameTaken()
    {
        ProgramFolder folder;
        const QString path = writeCity(folder.file(QStringLiteral("Data.mdb")), 1);
        const QByteArray before = sha256(path);
        QVERIFY(testsupport::writeAll(folder.file(QStringLiteral("Data.mdb.access")), "kept from last year"));
        ScriptedPrompter prompts;
        whileConverting(prompts);
        prompts.answer(platform::vbYes);
        prompts.answer(QDialog::Accepted);
        QVERIFY(CurrentDb());
        QCOMPARE(prompts.shown().size(), 2);
        QVERIFY(prompts.shown().at(0).text.contains(QStringLiteral("Data.mdb.access.2")));
        QCOMPARE(testsupport::readAll(folder.file(QStringLiteral("Data.mdb.access"))), QByteArray("kept from last year"));
        QCOMPARE(sha256(folder.file(QStringLiteral("Data.mdb.access.2"))), before);
    }

    // A file that crashes the library, or makes it eat memory: the program
    // lives on, says the file is damaged or cannot be read with the reason
    // and the critical icon, and the file stays as it was, alone.
    void damagedFileRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("crash") << QStringLiteral("crash-catalogue.mdb") << QStringLiteral("读取程序意外终止。");
        QTest::newRow("endless memory") << QStringLiteral("memory-catalogue.mdb")
                                        << QStringLiteral("读取所需的内存超过 1024 MB, 已停止。");
    }
    void damagedFileRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        ProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Data.mdb"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("damaged/") + file), path));
        const QByteArray before = sha256(path);
        ScriptedPrompter prompts;
        whileConverting(prompts);
        prompts.answer(platform::vbYes);
        prompts.answer(QDialog::Accepted);
        prompts.answer(platform::vbOK);
        QVERIFY(!CurrentDb());
        QVERIFY(folder.ended());
        QCOMPARE(prompts.shown().size(), 3);
        const ScriptedPrompter::Shown &message = prompts.shown().at(2);
        QVERIFY2(message.text.startsWith(QStringLiteral("文件已损坏或无法读取, 原文件没有改动。\n") + reason), qPrintable(message.text));
        QCOMPARE(message.flags, platform::vbCritical);
        QCOMPARE(sha256(path), before);
        QCOMPARE(filesIn(folder.path()), kUntouched);
    }

    // A file the library loops on: the progress dialog stays while it
    // runs, 取消 stops the converter and its reader, and the file stays.
    void endlessLoopCancelled()
    {
        ProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Data.mdb"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("damaged/hang-catalogue.mdb")), path));
        const QByteArray before = sha256(path);
        ScriptedPrompter prompts;
        bool runningWhenCancelled = false;
        whileConverting(prompts, [&](app::ConversionProgress *dialog) {
            QTest::qWait(1500);
            runningWhenCancelled = !dialog->isFinished();
            dialog->cancelButton()->click();
        });
        prompts.answer(platform::vbYes);
        prompts.answer(QDialog::Accepted);
        prompts.answer(platform::vbOK);
        QVERIFY(!CurrentDb());
        QVERIFY(runningWhenCancelled);
        QCOMPARE(prompts.shown().size(), 3);
        QVERIFY2(prompts.shown().at(2).text.startsWith(QStringLiteral("文件已损坏或无法读取, 原文件没有改动。\n转换已取消。")),
                 qPrintable(prompts.shown().at(2).text));
        QCOMPARE(sha256(path), before);
        QCOMPARE(filesIn(folder.path()), kUntouched);
    }

    // The same file with a short time limit: the reader is stopped and the
    // conversion refused with the limit named.
    void endlessLoopTimeLimit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Data.mdb"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("damaged/hang-catalogue.mdb")), path));
        const QByteArray before = sha256(path);
        app::AccessConversion conversion;
        conversion.setTimeLimit(2);
        QSignalSpy done(&conversion, &app::AccessConversion::finished);
        conversion.start(path);
        QVERIFY(done.wait(60000));
        QCOMPARE(done.at(0).at(0).value<app::AccessConversion::Outcome>(), app::AccessConversion::Outcome::Refused);
        const QString reason = done.at(0).at(1).toString();
        QVERIFY2(reason.startsWith(QStringLiteral("文件已损坏或无法读取, 原文件没有改动。\n读取超过 2 秒没有进展, 已停止。")),
                 qPrintable(reason));
        QCOMPARE(conversion.failure(), accessdb::Failure::ReaderTimedOut);
        QCOMPARE(sha256(path), before);
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("Data.mdb")});
    }

    // The conversion tells how far it is, up to every row.
    void progressTold()
    {
        QTemporaryDir dir;
        const QString path = writeCity(dir.filePath(QStringLiteral("Data.mdb")), 500);
        app::AccessConversion conversion;
        QSignalSpy progress(&conversion, &app::AccessConversion::progress);
        QSignalSpy done(&conversion, &app::AccessConversion::finished);
        conversion.start(path);
        QVERIFY(done.wait(60000));
        QCOMPARE(done.at(0).at(0).value<app::AccessConversion::Outcome>(), app::AccessConversion::Outcome::Converted);
        QVERIFY(progress.size() >= 10);
        QCOMPARE(progress.last().at(0).toLongLong(), 10000);
        QCOMPARE(progress.last().at(1).toLongLong(), 10000);
    }

    void sqliteNotAsked()
    {
        ProgramFolder folder;
        folder.createDatabase();
        ScriptedPrompter prompts;
        QVERIFY(CurrentDb());
        QCOMPARE(prompts.shown().size(), 0);
    }
};

CITYINFO_TEST_MAIN(tst_AccessStartup)
#include "tst_access_startup.moc"
