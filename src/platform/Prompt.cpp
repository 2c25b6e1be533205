#include "Prompt.h"

#include "platform/AppInfo.h"
#include "ProgramEnd.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <cstdio>

namespace platform {
namespace {

// The window the prompt belongs to. Right after another prompt closed no
// window is active yet, so the asker names its window itself.
QWidget *dialogParent(QWidget *owner)
{
    return owner ? owner->window() : QApplication::activeWindow();
}

// A window kept above all others would cover its own prompt otherwise.
void keepAboveOwner(QWidget *dialog, const QWidget *parent)
{
    if (parent && parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

class DialogPrompter final : public Prompter
{
public:
    int messageBox(const QString &text, int flags, const QString &title, QWidget *owner) override
    {
        const bool yesNo = (flags & 7) == vbYesNo;
        if (programEnded())
            return yesNo ? vbNo : vbOK;
        QWidget *parent = dialogParent(owner);
        QMessageBox box(parent);
        keepAboveOwner(&box, parent);
        box.setWindowTitle(title);
        box.setText(text);
        switch (flags & 0x70) {
        case vbCritical:
            box.setIcon(QMessageBox::Critical);
            break;
        case vbQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case vbExclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case vbInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
        }
        if (yesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
        }
        const int pressed = box.exec();
        if (!yesNo)
            return vbOK;
        return pressed == QMessageBox::Yes ? vbYes : vbNo;
    }

    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText, QWidget *owner) override
    {
        return askText(prompt, title, defaultText, QLineEdit::Normal, QStringLiteral("InputBox"), owner);
    }

    QString passwordBox(const QString &prompt, const QString &title, QWidget *owner) override
    {
        return askText(prompt, title, {}, QLineEdit::Password, QStringLiteral("PasswordBox"), owner);
    }

    QString openFileName(const QString &folder, const QString &filter, const QString &title, QWidget *owner) override
    {
        if (programEnded())
            return {};
        return QFileDialog::getOpenFileName(dialogParent(owner), title, folder, filter);
    }

    int runDialog(QDialog *dialog, QWidget *owner) override
    {
        if (programEnded())
            return QDialog::Rejected;
        keepAboveOwner(dialog, dialogParent(owner));
        return dialog->exec();
    }

private:
    static QString askText(const QString &prompt, const QString &title, const QString &defaultText,
                           QLineEdit::EchoMode echo, const QString &name, QWidget *owner)
    {
        if (programEnded())
            return {};
        QWidget *parent = dialogParent(owner);
        QInputDialog dialog(parent);
        keepAboveOwner(&dialog, parent);
        dialog.setWindowTitle(title);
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
        QWidget *parent = dialogParent(owner);
        QFileDialog dialog(parent, title, path, filter);
        keepAboveOwner(&dialog, parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setObjectName(QStringLiteral("SaveFileDialog"));
        // The suffix is added before the dialog asks about replacing, so the
        // question names the file that will be written.
        const auto suffixOf = [](const QString &nameFilter) {
            const int star = nameFilter.indexOf(QLatin1String("*."));
            if (star < 0)
                return QString();
            QString suffix = nameFilter.mid(star + 2);
            const int end = suffix.indexOf(QRegularExpression(QStringLiteral("[ ;)]")));
            return end < 0 ? suffix : suffix.left(end);
        };
        dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, suffixOf](const QString &f) { dialog.setDefaultSuffix(suffixOf(f)); });
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles().value(0);
    }
};

DialogPrompter &dialogPrompter()
{
    static DialogPrompter real;
    return real;
}

Prompter *g_installed = nullptr;

} // namespace

Prompter &prompter()
{
    return g_installed ? *g_installed : dialogPrompter();
}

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

void reportFailure(const QString &what, const QString &why, QWidget *owner)
{
    std::fprintf(stderr, "cityinfo: %s%s\n", qPrintable(what), qPrintable(why));
    MsgBox(what + why, vbInformation, owner);
}

} // namespace platform
