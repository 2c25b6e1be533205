// Where the program keeps Data.mdb, UserDefault.ini and ~temp.jpg: beside a
// portable program, in the user's data folder for an installed one.

#include "TestSupport.h"

#include "platform/AppInfo.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using testsupport::InstalledProgram;

class tst_ProgramFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        platform::setExecutableFolderOverride({});
        platform::setProgramFolderOverride({});
    }

    // The program's own folder decides: a folder the user may write, with
    // no desktop entry of an install prefix beside it, is a portable folder;
    // a read-only folder or an install prefix's binary folder sends the files
    // to the user's data folder, which is made when first asked for.
    void rule_data()
    {
        QTest::addColumn<bool>("desktopEntry");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("userData");
        QTest::newRow("portable folder") << false << false << false;
        QTest::newRow("install prefix") << true << false << true;
        QTest::newRow("read-only folder") << false << true << true;
    }
    void rule()
    {
        QFETCH(bool, desktopEntry);
        QFETCH(bool, readOnly);
        QFETCH(bool, userData);
        InstalledProgram installed;
        const QString bin = installed.binFolder();
        if (!desktopEntry)
            QVERIFY(QFile::remove(QDir(bin).filePath(QString::fromUtf8(platform::kDesktopEntryFromBinary))));
        if (readOnly) {
            QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
            if (QFileInfo(bin).isWritable())
                QSKIP("this user may write into any folder");
        }
        QVERIFY(!QFileInfo::exists(installed.dataFolder()));

        QCOMPARE(platform::programFolderIsUserData(), userData);
        QCOMPARE(platform::programFolder(), userData ? installed.dataFolder() : bin);
        QCOMPARE(QFileInfo(installed.dataFolder()).isDir(), userData);
        QVERIFY(installed.dataFolder().startsWith(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))));
    }

    // A test's own program folder wins over the rule.
    void overrideWins()
    {
        InstalledProgram installed;
        QTemporaryDir own;
        platform::setProgramFolderOverride(own.path());
        QCOMPARE(platform::programFolder(), QDir::cleanPath(own.path()));
        QVERIFY(!platform::programFolderIsUserData());
        QVERIFY(!QFileInfo::exists(installed.dataFolder()));
    }
};

CITYINFO_REGISTER_TEST(tst_ProgramFolder)
#include "tst_programfolder.moc"
