#pragma once
// Every modal prompt of the program (message box, input box, open-file and
// save-file dialogs) goes through one Prompter. The real one shows Qt
// dialogs; tests install a ScriptedPrompter so that no dialog ever blocks a
// test.

#include <QString>

class QDialog;
class QWidget;

namespace platform {

// Message box flags and answers in the encoding the program's routines use.
enum MsgBoxFlag : int {
    vbOKOnly = 0,
    vbYesNo = 4,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
};
enum MsgBoxAnswer : int {
    vbOK = 1,
    vbCancel = 2,
    vbYes = 6,
    vbNo = 7,
};

// Every prompt is owned by the window that asks (`owner`, any widget of
// it): it shows above that window, also when the window is kept on top.
// Without an owner the active window owns it, if there is one.
class Prompter
{
public:
    virtual ~Prompter() = default;
    // A modal message box; returns the answer code (vbOK, vbYes, vbNo ...).
    virtual int messageBox(const QString &text, int flags, const QString &title, QWidget *owner) = 0;
    // A modal input box with the text pre-filled; Cancel yields empty text.
    virtual QString inputBox(const QString &prompt, const QString &title, const QString &defaultText,
                             QWidget *owner) = 0;
    // A modal input box whose typed text is masked, for a password; it
    // starts empty. Cancel yields empty text.
    virtual QString passwordBox(const QString &prompt, const QString &title, QWidget *owner) = 0;
    // The open-file dialog; Cancel yields empty text.
    virtual QString openFileName(const QString &folder, const QString &filter, const QString &title,
                                 QWidget *owner) = 0;
    // The save-file dialog, opened on `path` (a folder or a proposed file).
    // A name typed without an extension gets the chosen filter's, and
    // replacing an existing file is confirmed in the dialog. Cancel yields
    // empty text.
    virtual QString saveFileName(const QString &path, const QString &filter, const QString &title,
                                 QWidget *owner) = 0;
    // A modal dialog of the program's own (a page set-up, a print preview),
    // made by the caller; returns its result (QDialog::Accepted or Rejected).
    virtual int runDialog(QDialog *dialog, QWidget *owner) = 0;
};

// The prompter in use: the installed one, or the real dialogs.
Prompter &prompter();
// Installs a prompter (not owned); nullptr puts the real dialogs back.
void setPrompter(Prompter *p);

// Shortcuts that title the prompt with the application title.
int MsgBox(const QString &text, int flags = vbOKOnly, QWidget *owner = nullptr);
QString InputBox(const QString &prompt, const QString &defaultText, QWidget *owner = nullptr);
QString PasswordBox(const QString &prompt, QWidget *owner = nullptr);

// A failure the user must know of: one line on stderr, then a modal message
// with the information icon. `what` says in Chinese what did not happen,
// `why` is the reason the system gave.
void reportFailure(const QString &what, const QString &why, QWidget *owner = nullptr);

} // namespace platform
