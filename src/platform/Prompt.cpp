/*
 * Shows the program's modal prompts as Qt dialogs behind one replaceable interface. The shortcuts
 * near the end add the application title and ask prompter(), which picks the installed prompter or
 * the one DialogPrompter. Each prompt of DialogPrompter first checks programEnded() and then
 * answers without showing anything. Otherwise it passes its dialog through
 * keepAboveProgramWindows, blocks in exec() and turns the dialog's result into the caller's codes
 * or text.
 */
#include "Prompt.h"

#include "platform/AppInfo.h"
#include "ProgramEnd.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

// The window the prompt belongs to. Right after another prompt closed no
// window is active yet, so the asker names its window itself.
QWidget *dialogParent(QWidget *owner)
{
    return owner ? owner->window() : QApplication::activeWindow();
}

constexpr int kIconFlags = 112; // the icon is one of four values in these bits

// Hidden windows do not count, and `besides` is left out so that a dialog's own flag does not
// answer for the others.
bool anyWindowKeptOnTop(const QWidget *besides)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [besides](const QWidget *w) {
        return w != besides && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}

class DialogPrompter final : public Prompter
{
public:
    int messageBox(const QString &text, int flags, const QString &title, QWidget *owner) override
    {
        // The low three bits hold the button set, so the other flags must be masked off first: 292
        // (4 + 32 + 256) gives 4 here, a Yes/No box, with the question icon and No as the default.
        const bool yesNo = (flags & 7) == vbYesNo;
        if (programEnded())
            return yesNo ? vbNo : vbOK;
        QWidget *parent = dialogParent(owner);
        QMessageBox box(parent);
        prepareBox(box, text, flags, title);
        if (yesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton((flags & vbDefaultButton2) ? QMessageBox::No : QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
        }
        const int pressed = box.exec();
        // With a lone OK button every way of closing the box counts as OK, so the pressed button
        // does not matter.
        if (!yesNo)
            return vbOK;
        return pressed == QMessageBox::Yes ? vbYes : vbNo;
    }

    int choiceBox(const QString &text, int flags, const QStringList &buttons, int defaultButton, int escapeButton,
                  const QString &title, QWidget *owner) override
    {
        if (programEnded())
            return escapeButton;
        QMessageBox box(dialogParent(owner));
        prepareBox(box, text, flags, title);
        // Filled in the order of `buttons`, so an index in this list is also the caller's index.
        QList<QAbstractButton *> added;
        // One role for all keeps them in the caller's order.
        for (const QString &caption : buttons)
            added << box.addButton(caption, QMessageBox::ActionRole);
        // value() gives null for an index out of range; the cast then fails and the box picks its
        // default button itself.
        if (auto *enter = qobject_cast<QPushButton *>(added.value(defaultButton)))
            box.setDefaultButton(enter);
        box.setEscapeButton(added.value(escapeButton));
        box.exec();
        const qsizetype pressed = added.indexOf(box.clickedButton());
        // A clicked button that is not in the list, or none at all, gives -1 and counts as the
        // escape button.
        return pressed < 0 ? escapeButton : int(pressed);
    }

    // Cancel and an emptied field both come back as empty text, so the caller cannot tell them
    // apart.
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText, QWidget *owner) override
    {
        return askText(prompt, title, defaultText, QLineEdit::Normal, QStringLiteral("InputBox"), owner);
    }

    QString passwordBox(const QString &prompt, const QString &title, QWidget *owner) override
    {
        return askText(prompt, title, {}, QLineEdit::Password, QStringLiteral("PasswordBox"), owner);
    }

    // `text` must not be null: it is read for the pre-filled text and written after the dialog
    // closes. When the program has ended it stays as it was.
    int inputChoiceBox(const QString &prompt, const QString &title, QString *text, const QStringList &buttons,
                       QWidget *owner) override
    {
        if (programEnded())
            return kInputCancelled;
        // CustomizeWindowHint drops the default title bar hints, so the title and the close button
        // have to be named.
        QDialog dialog(dialogParent(owner), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        dialog.setObjectName(QStringLiteral("InputBox"));
        dialog.setWindowTitle(title);
        keepAboveProgramWindows(&dialog);
        auto *layout = new QVBoxLayout(&dialog);
        auto *label = new QLabel(prompt, &dialog);
        label->setWordWrap(true);
        auto *edit = new QLineEdit(*text, &dialog);
        label->setBuddy(edit);
        edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 60);
        auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        // Button results start well above QDialog's own Rejected (0) and Accepted (1), so the two
        // cannot be confused: the third button closes with 102 and the caller gets 2.
        constexpr int kFirstButton = 100;
        for (int i = 0; i < buttons.size(); ++i) {
            // A button with ActionRole triggers neither accepted nor rejected, so it needs its own
            // connection to close the dialog.
            QPushButton *b = box->addButton(buttons.at(i), QDialogButtonBox::ActionRole);
            QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, i] { dialog.done(kFirstButton + i); });
        }
        QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(label);
        layout->addWidget(edit);
        layout->addWidget(box);
        edit->selectAll();
        // The typed text goes back to the caller whatever closed the dialog, Cancel included; only
        // the return value tells the outcomes apart.
        const int result = dialog.exec();
        *text = edit->text();
        if (result >= kFirstButton)
            return result - kFirstButton;
        return result == QDialog::Accepted ? kInputOk : kInputCancelled;
    }

    QString openFileName(const QString &folder, const QString &filter, const QString &title, QWidget *owner) override
    {
        if (programEnded())
            return {};
        QFileDialog dialog(dialogParent(owner), title, folder, filter);
        prepareFileDialog(dialog, QStringLiteral("OpenFileDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles().value(0);
    }

    // The owner is not used here: the dialog keeps the parent its maker gave it, and it still
    // belongs to the caller afterwards.
    int runDialog(QDialog *dialog, QWidget *) override
    {
        if (programEnded())
            return QDialog::Rejected;
        keepAboveProgramWindows(dialog);
        return dialog->exec();
    }

private:
    static void prepareBox(QMessageBox &box, const QString &text, int flags, const QString &title)
    {
        box.setWindowTitle(title);
        box.setText(text);
        // The masked value is compared as a whole, since the icons are not single bits:
        // vbExclamation (48) is vbCritical (16) plus vbQuestion (32), and a test of bit 16 would
        // take it for critical.
        switch (flags & kIconFlags) {
        case vbCritical: box.setIcon(QMessageBox::Critical); break;
        case vbQuestion: box.setIcon(QMessageBox::Question); break;
        case vbExclamation: box.setIcon(QMessageBox::Warning); break;
        case vbInformation: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        keepAboveProgramWindows(&box);
    }

    static void prepareFileDialog(QFileDialog &dialog, const QString &name)
    {
        dialog.setObjectName(name);
        // Must come before the test below, which reads the flag this call may set.
        keepAboveProgramWindows(&dialog);
        // The desktop's own dialog does not take the flag that keeps it on top.
        if (dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            dialog.setOption(QFileDialog::DontUseNativeDialog);
    }

    // Common body of the plain and the masked input box, which differ in echo mode, object name
    // and starting text.
    static QString askText(const QString &prompt, const QString &title, const QString &defaultText,
                           QLineEdit::EchoMode echo, const QString &name, QWidget *owner)
    {
        if (programEnded())
            return {};
        QInputDialog dialog(dialogParent(owner));
        dialog.setWindowTitle(title);
        keepAboveProgramWindows(&dialog);
        dialog.setLabelText(prompt);
        dialog.setTextValue(defaultText);
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextEchoMode(echo);
        dialog.setObjectName(name);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.textValue();
    }

    QString saveFileName(const QString &path, const QString &filter, const QString &title, QWidget *owner) override
    {
        if (programEnded())
            return {};
        QFileDialog dialog(dialogParent(owner), title, path, filter);
        prepareFileDialog(dialog, QStringLiteral("SaveFileDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The suffix is added before the dialog asks about replacing, so the
        // question names the file that will be written.
        const auto suffixOf = [](const QString &nameFilter) {
            // Takes the first pattern's extension: "Text (*.txt *.csv)" leaves "txt *.csv)" after
            // the star and dot, and the cut at the blank gives "txt". A filter without "*.", such
            // as "All (*)", gives an empty suffix, so nothing is added to the name.
            const int star = nameFilter.indexOf(QLatin1String("*."));
            if (star < 0)
                return QString();
            QString suffix = nameFilter.mid(star + 2);
            const int end = suffix.indexOf(QRegularExpression(QStringLiteral("[ ;)]")));
            return end < 0 ? suffix : suffix.left(end);
        };
        // Set once for the filter the dialog starts with; the connection below follows later
        // changes, as filterSelected reports only a choice made in the dialog.
        dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, suffixOf](const QString &f) { dialog.setDefaultSuffix(suffixOf(f)); });
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles().value(0);
    }
};

// Built on first use and kept until the program exits, so the reference stays valid between
// prompts.
DialogPrompter &dialogPrompter()
{
    static DialogPrompter real;
    return real;
}

Prompter *g_installed = nullptr;

} // namespace

// Looked up anew for each prompt, so a change by setPrompter takes effect with the next one.
Prompter &prompter()
{
    return g_installed ? *g_installed : dialogPrompter();
}

// Only the pointer is kept: `p` must stay alive until another prompter or nullptr is set.
void setPrompter(Prompter *p)
{
    g_installed = p;
}

int MsgBox(const QString &text, int flags, QWidget *owner)
{
    return prompter().messageBox(text, flags, appTitle(), owner);
}

QString InputBox(const QString &prompt, const QString &defaultText, QWidget *owner)
{
    return prompter().inputBox(prompt, appTitle(), defaultText, owner);
}

QString PasswordBox(const QString &prompt, QWidget *owner)
{
    return prompter().passwordBox(prompt, appTitle(), owner);
}

int ChoiceBox(const QString &text, int flags, const QStringList &buttons, int defaultButton, int escapeButton,
              QWidget *owner)
{
    return prompter().choiceBox(text, flags, buttons, defaultButton, escapeButton, appTitle(), owner);
}

// Call it before the dialog is shown, because Qt hides a visible window when its flags change. The
// flag is only ever added, never taken away.
void keepAboveProgramWindows(QWidget *dialog)
{
    const QWidget *parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    // The parent is checked on its own because anyWindowKeptOnTop passes over hidden windows, and
    // the parent may be hidden.
    const bool parentOnTop = parent && parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (parentOnTop || anyWindowKeptOnTop(dialog))
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void reportFailure(const QString &what, const QString &why, QWidget *owner)
{
    // Written before the message box, which blocks until it is closed and does not show once the
    // program has ended. The two texts are joined as they are, so any separator must be part of
    // `what` or `why`.
    std::fprintf(stderr, "cityinfo: %s%s\n", qPrintable(what), qPrintable(why));
    MsgBox(what + why, vbInformation, owner);
}

} // namespace platform
