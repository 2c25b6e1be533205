/*
 * Stands in for the real dialogs: it installs itself for its lifetime, records each prompt and
 * answers from a queue. Every prompt method packs its arguments into a Shown, passes it to next()
 * and converts the QVariant it gets back; an invalid one means that the queue was empty and
 * becomes the prompt's default or cancel answer.
 */
#include "ScriptedPrompter.h"

namespace platform {

ScriptedPrompter::ScriptedPrompter()
{
    setPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    // Puts the real dialogs back, not a prompter installed earlier, so two instances must not
    // overlap.
    setPrompter(nullptr);
}

// The m_whileOpen hook is not touched and stays in force.
void ScriptedPrompter::clear()
{
    m_answers.clear();
    m_shown.clear();
    m_unanswered = 0;
}

// The order matters: the prompt is recorded before the hook runs, and the answer is taken after
// it. A prompt asked from inside the hook therefore takes its answer from the queue first.
QVariant ScriptedPrompter::next(const Shown &s)
{
    m_shown.append(s);
    if (m_whileOpen)
        m_whileOpen(s);
    if (m_answers.isEmpty()) {
        ++m_unanswered;
        return {};
    }
    return m_answers.takeFirst();
}

namespace {
using Shown = ScriptedPrompter::Shown;
using Kind = ScriptedPrompter::Kind;

Shown shownPrompt(Kind kind, const QString &text, const QString &title, const QString &defaultText, int flags,
             QWidget *owner, QDialog *dialog = nullptr)
{
    Shown s;
    s.kind = kind;
    s.text = text;
    s.title = title;
    s.defaultText = defaultText;
    s.flags = flags;
    s.owner = owner ? owner->window() : nullptr;
    s.dialog = dialog;
    return s;
}
} // namespace

int ScriptedPrompter::messageBox(const QString &text, int flags, const QString &title, QWidget *owner)
{
    const QVariant a = next(shownPrompt(Kind::Message, text, title, {}, flags, owner));
    if (a.isValid())
        return a.toInt();
    return (flags & 7) == vbYesNo ? vbNo : vbOK;
}

int ScriptedPrompter::choiceBox(const QString &text, int flags, const QStringList &buttons, int defaultButton,
                                int escapeButton, const QString &title, QWidget *owner)
{
    Shown s = shownPrompt(Kind::Choice, text, title, {}, flags, owner);
    s.buttons = buttons;
    s.defaultButton = defaultButton;
    s.escapeButton = escapeButton;
    const QVariant a = next(s);
    if (!a.isValid())
        return escapeButton;
    // A text answer names a button by its caption without the "&", so "Save" finds "&Save"; any
    // other valid answer is taken as the index. An unknown caption warns and counts as the escape
    // button.
    if (a.typeId() == QMetaType::QString) {
        for (int i = 0; i < buttons.size(); ++i)
            if (QString(buttons.at(i)).remove(QLatin1Char('&')) == a.toString())
                return i;
        qWarning("ScriptedPrompter: no button %s", qPrintable(a.toString()));
        return escapeButton;
    }
    return a.toInt();
}

int ScriptedPrompter::inputChoiceBox(const QString &prompt, const QString &title, QString *text,
                                     const QStringList &buttons, QWidget *owner)
{
    Shown s = shownPrompt(Kind::InputChoice, prompt, title, *text, 0, owner);
    s.buttons = buttons;
    const QVariant a = next(s);
    if (!a.isValid())
        return kInputCancelled;
    if (a.typeId() == QMetaType::QString) {
        *text = a.toString();
        return kInputOk;
    }
    // A text alone means typed and confirmed with OK. A list holds the text and the result:
    // {"abc", 1} sets `text` to "abc" and returns button index 1. A plain number is the result and
    // leaves `text` alone.
    if (a.typeId() == QMetaType::QVariantList) {
        *text = a.toList().value(0).toString();
        return a.toList().value(1).toInt();
    }
    return a.toInt();
}

QString ScriptedPrompter::inputBox(const QString &prompt, const QString &title, const QString &defaultText,
                                   QWidget *owner)
{
    // An invalid answer converts to empty text, the same as Cancel.
    return next(shownPrompt(Kind::Input, prompt, title, defaultText, 0, owner)).toString();
}

QString ScriptedPrompter::passwordBox(const QString &prompt, const QString &title, QWidget *owner)
{
    return next(shownPrompt(Kind::Password, prompt, title, {}, 0, owner)).toString();
}

QString ScriptedPrompter::openFileName(const QString &folder, const QString &filter, const QString &title,
                                       QWidget *owner)
{
    // File dialogs fill the record differently: the title goes into `text`, the folder into
    // `title` and the filter into `defaultText`.
    return next(shownPrompt(Kind::OpenFile, title, folder, filter, 0, owner)).toString();
}

QString ScriptedPrompter::saveFileName(const QString &path, const QString &filter, const QString &title,
                                       QWidget *owner)
{
    return next(shownPrompt(Kind::SaveFile, title, path, filter, 0, owner)).toString();
}

int ScriptedPrompter::runDialog(QDialog *dialog, QWidget *owner)
{
    // The dialog is not executed; the record carries its pointer, so the hook can reach it while
    // the caller waits. Its object name is recorded as the text.
    const QVariant a = next(shownPrompt(Kind::Dialog, dialog->objectName(), dialog->windowTitle(), {}, 0, owner, dialog));
    return a.isValid() ? a.toInt() : int(QDialog::Rejected);
}

} // namespace platform
