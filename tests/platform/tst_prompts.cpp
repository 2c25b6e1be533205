// The real prompts (no scripted answers): every one is kept on top while a
// window of the program is, whichever window asked, and Enter and Esc press
// the buttons the caller chose.

#include "TestSupport.h"

#include "platform/Prompt.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

using namespace platform;

namespace {

// Runs `ask`, and, once its dialog is open, `act` on it (which must close
// it); returns whether a dialog came.
bool whileOpen(const std::function<void()> &ask, const std::function<void(QWidget *)> &act)
{
    bool came = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        came = true;
        act(dialog);
    });
    poll.start();
    ask();
    return came;
}

void closeDialog(QWidget *dialog)
{
    if (auto *d = qobject_cast<QDialog *>(dialog))
        d->reject();
    else
        dialog->close();
}

} // namespace

class tst_Prompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The main window asks while a record window is kept on top: each kind
    // of prompt is kept on top as well, else it would open under that
    // window. With no window kept on top none is.
    void aboveWindowsKeptOnTop_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("keptOnTop"); // a window of the program
        for (const char *kind : {"message", "choice", "input", "input with buttons", "password", "open file",
                                 "save file", "own dialog"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, window on top").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, none on top").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << false;
        }
    }
    void aboveWindowsKeptOnTop()
    {
        QFETCH(QString, kind);
        QFETCH(bool, keptOnTop);
        QWidget owner;
        owner.show();
        QWidget record(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
        if (keptOnTop)
            record.show();
        QTemporaryDir dir;
        QDialog own(&owner);
        const std::map<QString, std::function<void()>> asks = {
            {"message", [&] { MsgBox(QStringLiteral("m"), vbYesNo, &owner); }},
            {"choice", [&] { ChoiceBox(QStringLiteral("c"), vbQuestion, {"a", "b"}, 0, 1, &owner); }},
            {"input", [&] { InputBox(QStringLiteral("p"), QString(), &owner); }},
            {"input with buttons",
             [&] {
                 QString text;
                 prompter().inputChoiceBox(QStringLiteral("p"), QStringLiteral("t"), &text, {"x"}, &owner);
             }},
            {"password", [&] { PasswordBox(QStringLiteral("p"), &owner); }},
            {"open file", [&] { prompter().openFileName(dir.path(), {}, QStringLiteral("o"), &owner); }},
            {"save file", [&] { prompter().saveFileName(dir.path(), {}, QStringLiteral("s"), &owner); }},
            {"own dialog", [&] { prompter().runDialog(&own, &owner); }},
        };
        bool onTop = !keptOnTop;
        QVERIFY(whileOpen(asks.at(kind), [&](QWidget *dialog) {
            onTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            closeDialog(dialog);
        }));
        QCOMPARE(onTop, keptOnTop);
    }

    // Enter presses the default button, Esc the escape button: a Yes/No
    // question with vbDefaultButton2 and a choice keep what is at stake.
    void defaultAndEscapeButtons_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes/no, Enter") << int(Qt::Key_Return) << int(vbYesNo) << int(vbYes);
        QTest::newRow("yes/no, second default, Enter")
            << int(Qt::Key_Return) << int(vbYesNo | vbDefaultButton2) << int(vbNo);
        QTest::newRow("yes/no, Esc") << int(Qt::Key_Escape) << int(vbYesNo) << int(vbNo);
        QTest::newRow("choice, Enter") << int(Qt::Key_Return) << -1 << 2;
        QTest::newRow("choice, Esc") << int(Qt::Key_Escape) << -1 << 1;
    }
    void defaultAndEscapeButtons()
    {
        QFETCH(int, key);
        QFETCH(int, flags);
        QFETCH(int, answer);
        int got = -100;
        const auto ask = [&] {
            got = flags < 0 ? ChoiceBox(QStringLiteral("c"), vbQuestion, {"先导出…", "否", "是"}, 2, 1)
                            : MsgBox(QStringLiteral("q"), flags);
        };
        QVERIFY(whileOpen(ask, [key](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key(key)); }));
        QCOMPARE(got, answer);
    }

    // A choice keeps the caller's order of buttons and captions.
    void choiceButtonsInOrder()
    {
        QStringList captions;
        int got = -100;
        const auto ask = [&] {
            got = ChoiceBox(QStringLiteral("c"), vbExclamation, {"恢复自带图片", "更换地图图片…", "确定"}, 2, 2);
        };
        QVERIFY(whileOpen(ask, [&](QWidget *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            QVERIFY(box);
            QCOMPARE(box->icon(), QMessageBox::Warning);
            for (QAbstractButton *b : box->buttons())
                captions << b->text();
            box->buttons().at(0)->click();
        }));
        QCOMPARE(captions, (QStringList{"恢复自带图片", "更换地图图片…", "确定"}));
        QCOMPARE(got, 0);
    }

    // The input box with further buttons: OK gives the typed text, a
    // further button its index with the text as it stands, Cancel.
    void inputWithButtons_data()
    {
        QTest::addColumn<QString>("press"); // a button's caption; empty: Esc
        QTest::addColumn<int>("answer");
        QTest::newRow("OK") << "OK" << kInputOk;
        QTest::newRow("browse") << "浏览…" << 0;
        QTest::newRow("new") << "新建空数据库" << 1;
        QTest::newRow("Esc") << "" << kInputCancelled;
    }
    void inputWithButtons()
    {
        QFETCH(QString, press);
        QFETCH(int, answer);
        QString text = QStringLiteral("/mnt/x/Data.mdb");
        int got = -100;
        const auto ask = [&] {
            got = prompter().inputChoiceBox(QStringLiteral("p"), QStringLiteral("t"), &text,
                                            {"浏览…", "新建空数据库"}, nullptr);
        };
        QVERIFY(whileOpen(ask, [&](QWidget *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>();
            QVERIFY(edit);
            QCOMPARE(edit->text(), QStringLiteral("/mnt/x/Data.mdb"));
            edit->setText(QStringLiteral("/srv/Data.mdb"));
            if (press.isEmpty()) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            for (auto *b : dialog->findChildren<QPushButton *>()) {
                if (QString(b->text()).remove(QLatin1Char('&')).contains(press)) {
                    b->click();
                    return;
                }
            }
            QTest::keyClick(edit, Qt::Key_Return); // OK, whatever its caption
        }));
        QCOMPARE(got, answer);
        if (answer != kInputCancelled)
            QCOMPARE(text, QStringLiteral("/srv/Data.mdb"));
    }
};

CITYINFO_REGISTER_TEST(tst_Prompts)
#include "tst_prompts.moc"
