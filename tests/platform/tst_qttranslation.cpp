// Qt's standard buttons in Chinese: the translation of Qt's own dialogs is
// loaded at start, and a missing translation file leaves everything as it was.

#include "TestSupport.h"

#include "platform/QtTranslation.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace {

struct Captions
{
    QString ok, cancel, yes, no;
};

// The captions as the program's dialogs show them: the message box's
// Yes/No and the OK/Cancel of a button box (the input box has one).
Captions shownCaptions()
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    return {buttons.button(QDialogButtonBox::Ok)->text(), buttons.button(QDialogButtonBox::Cancel)->text(),
            box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text()};
}

// A caption without its mnemonic marker: "是(&Y)" reads 是, "&Yes" reads Yes.
QString readAs(QString caption)
{
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)$"));
    return caption.remove(mnemonic).remove(QLatin1Char('&'));
}

} // namespace

class tst_QtTranslation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chineseCaptionsFromQtsFolder()
    {
        QTranslator *translator = platform::installQtTranslation();
        QVERIFY2(translator, "qtbase_zh_CN.qm is missing from Qt's translations folder (scripts/install-deps)");
        const Captions shown = shownCaptions();
        QCoreApplication::removeTranslator(translator);
        delete translator;

        QCOMPARE(readAs(shown.ok), QStringLiteral("确定"));
        QCOMPARE(readAs(shown.cancel), QStringLiteral("取消"));
        QCOMPARE(readAs(shown.yes), QStringLiteral("是"));
        QCOMPARE(readAs(shown.no), QStringLiteral("否"));
        // The mnemonics stay as Qt's translation gives them.
        QVERIFY2(shown.yes.contains(QLatin1Char('&')), qPrintable(shown.yes));
        QVERIFY2(shown.no.contains(QLatin1Char('&')), qPrintable(shown.no));
        QCOMPARE(readAs(shownCaptions().yes), QStringLiteral("Yes")); // removed again
    }

    void missingFileChangesNothing()
    {
        QTemporaryDir empty;
        const Captions before = shownCaptions();
        QCOMPARE(platform::installQtTranslation(empty.path()), nullptr);
        const Captions after = shownCaptions();
        QCOMPARE(after.ok, before.ok);
        QCOMPARE(after.cancel, before.cancel);
        QCOMPARE(after.yes, before.yes);
        QCOMPARE(after.no, before.no);
        QCOMPARE(readAs(after.yes), QStringLiteral("Yes"));
        QCOMPARE(QCoreApplication::instance()->findChildren<QTranslator *>().size(), 0);
    }
};

CITYINFO_REGISTER_TEST(tst_QtTranslation)
#include "tst_qttranslation.moc"
