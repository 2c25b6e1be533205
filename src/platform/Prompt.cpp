#include "Prompt.h"

#include "platform/AppInfo.h"
#include "ProgramEnd.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <cstdio>

namespace platform {
namespace {

QWidget *dialogParent()
{
    return QApplication::activeWindow();
}

class DialogPrompter final : public Prompter
{
public:
    int messageBox(const QString &text, int flags, const QString &title) override
    {
        const bool yesNo = (flags & 7) == vbYesNo;
        if (programEnded())
            return yesNo ? vbNo : vbOK;
        QMessageBox box(dialogParent());
        box.setWindowTitle(title);
        box.setText(text);
        if (flags & vbInformation)
            box.setIcon(QMessageBox::Information);
        else if (flags & vbQuestion)
            box.setIcon(QMessageBox::Question);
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

    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText) override
    {
        if (programEnded())
            return {};
        QInputDialog dialog(dialogParent());
        dialog.setWindowTitle(title);
        dialog.setLabelText(prompt);
        dialog.setTextValue(defaultText);
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setObjectName(QStringLiteral("InputBox"));
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.textValue();
    }

    QString openFileName(const QString &folder, const QString &filter, const QString &title) override
    {
        if (programEnded())
            return {};
        return QFileDialog::getOpenFileName(dialogParent(), title, folder, filter);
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

int MsgBox(const QString &text, int flags)
{
    return prompter().messageBox(text, flags, appTitle());
}

QString InputBox(const QString &prompt, const QString &defaultText)
{
    return prompter().inputBox(prompt, appTitle(), defaultText);
}

void reportFailure(const QString &what, const QString &why)
{
    std::fprintf(stderr, "cityinfo: %s%s\n", qPrintable(what), qPrintable(why));
    MsgBox(what + why, vbInformation);
}

} // namespace platform
