#pragma once
// The test stand-in for the prompt seam: answers are queued in advance,
// every prompt is recorded, and an unanswered prompt returns the cancel
// answer at once (and is counted) instead of waiting for a user.

#include "Prompt.h"

#include <QList>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QVariant>
#include <functional>

namespace platform {

class ScriptedPrompter final : public Prompter
{
public:
    enum class Kind { Message, Choice, Input, InputChoice, Password, OpenFile, SaveFile, Dialog };
    struct Shown
    {
        Kind kind;
        QString text;  // message text, input prompt or dialog title
        QString title; // window title (the application title for messages)
        QString defaultText; // never the typed password
        int flags = 0;
        QPointer<QWidget> owner; // the window that asked, if it named one
        QPointer<QDialog> dialog; // a dialog of the program's own, while it is "open"
        QStringList buttons; // of a choice, or an input box's further ones
        int defaultButton = -1; // of a choice
        int escapeButton = -1;
    };

    ScriptedPrompter();  // installs itself
    ~ScriptedPrompter() override; // puts the real dialogs back

    // A message's answer code, a choice's button index (or its caption, "&"
    // left out), an input box's text (as typed and confirmed with OK), an
    // input box's further button by its index, or kInputCancelled.
    void answer(int code) { m_answers.append(QVariant(code)); }
    void answer(const QString &text) { m_answers.append(QVariant(text)); }
    // An input box with further buttons: the text typed, then the button.
    void answer(const QString &text, int button) { m_answers.append(QVariant(QVariantList{text, button})); }
    // Runs while a prompt is "open", as the nested loop of a modal prompt would.
    void setWhileOpen(std::function<void(const Shown &)> fn) { m_whileOpen = std::move(fn); }

    const QList<Shown> &shown() const { return m_shown; }
    int unanswered() const { return m_unanswered; }
    int pending() const { return int(m_answers.size()); }
    void clear();

    int messageBox(const QString &text, int flags, const QString &title, QWidget *owner) override;
    // Unanswered: the escape button.
    int choiceBox(const QString &text, int flags, const QStringList &buttons, int defaultButton, int escapeButton,
                  const QString &title, QWidget *owner) override;
    // Unanswered: cancelled.
    int inputChoiceBox(const QString &prompt, const QString &title, QString *text, const QStringList &buttons,
                       QWidget *owner) override;
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText, QWidget *owner) override;
    QString passwordBox(const QString &prompt, const QString &title, QWidget *owner) override;
    QString openFileName(const QString &folder, const QString &filter, const QString &title, QWidget *owner) override;
    QString saveFileName(const QString &path, const QString &filter, const QString &title, QWidget *owner) override;
    // Records the dialog (text: its object name, title: its window title)
    // and returns the queued answer, or QDialog::Rejected. The dialog is
    // never shown: a test fills its fields in setWhileOpen.
    int runDialog(QDialog *dialog, QWidget *owner) override;

private:
    QVariant next(const Shown &s);

    QList<QVariant> m_answers;
    QList<Shown> m_shown;
    int m_unanswered = 0;
    std::function<void(const Shown &)> m_whileOpen;
};

} // namespace platform
