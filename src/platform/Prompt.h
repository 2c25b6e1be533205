#pragma once
// Every modal prompt of the program (message box, input box, open-file and
// save-file dialogs) goes through one Prompter. The real one shows Qt
// dialogs; tests install a ScriptedPrompter so that no dialog ever blocks a
// test.

#include <QString>
#include <QStringList>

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
    vbDefaultButton2 = 256, // Enter presses the second button (No of Yes/No)
};
enum MsgBoxAnswer : int {
    vbOK = 1,
    vbCancel = 2,
    vbYes = 6,
    vbNo = 7,
};

// What an input box with further buttons returns besides a button's index.
inline constexpr int kInputOk = -1;
inline constexpr int kInputCancelled = -2;

// Every prompt is owned by the window that asks (`owner`, any widget of
// it): it shows above that window and above every other window of the
// program, also those kept on top. Without an owner the active window owns
// it, if there is one.
class Prompter
{
public:
    virtual ~Prompter() = default;
    // A modal message box; returns the answer code (vbOK, vbYes, vbNo ...).
    virtual int messageBox(const QString &text, int flags, const QString &title, QWidget *owner) = 0;
    // A modal message box whose buttons the caller names (captions with "&"
    // before their key); returns the index of the button pressed. Enter
    // presses `defaultButton`; Esc and the close box press `escapeButton`.
    // Of `flags` only the icon counts.
    virtual int choiceBox(const QString &text, int flags, const QStringList &buttons, int defaultButton,
                          int escapeButton, const QString &title, QWidget *owner) = 0;
    // A modal input box with the text pre-filled; Cancel yields empty text.
    virtual QString inputBox(const QString &prompt, const QString &title, const QString &defaultText,
                             QWidget *owner) = 0;
    // An input box with further buttons beside OK and Cancel. `text` comes
    // in as the pre-filled text and holds the typed text afterwards; returns
    // kInputOk, kInputCancelled, or the index of the button of `buttons`.
    virtual int inputChoiceBox(const QString &prompt, const QString &title, QString *text,
                               const QStringList &buttons, QWidget *owner) = 0;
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
int ChoiceBox(const QString &text, int flags, const QStringList &buttons, int defaultButton, int escapeButton,
              QWidget *owner = nullptr);

// A window kept on top covers every other window of the program, a dialog
// included unless it is kept on top too: a dialog shown while any window of
// the program is kept on top is made so as well.
void keepAboveProgramWindows(QWidget *dialog);

// A failure the user must know of: one line on stderr, then a modal message
// with the information icon. `what` says in Chinese what did not happen,
// `why` is the reason the system gave.
void reportFailure(const QString &what, const QString &why, QWidget *owner = nullptr);

} // namespace platform
