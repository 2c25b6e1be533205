#include "ScriptedPrompter.h"

namespace platform {

ScriptedPrompter::ScriptedPrompter()
{
    setPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    setPrompter(nullptr);
}

void ScriptedPrompter::clear()
{
    m_answers.clear();
    m_shown.clear();
    m_unanswered = 0;
}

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
QWidget *windowOf(QWidget *owner)
{
    return owner ? owner->window() : nullptr;
}
} // namespace

int ScriptedPrompter::messageBox(const QString &text, int flags, const QString &title, QWidget *owner)
{
    const QVariant a = next({Kind::Message, text, title, {}, flags, windowOf(owner), {}});
    if (a.isValid())
        return a.toInt();
    return (flags & 7) == vbYesNo ? vbNo : vbOK;
}

QString ScriptedPrompter::inputBox(const QString &prompt, const QString &title, const QString &defaultText,
                                   QWidget *owner)
{
    return next({Kind::Input, prompt, title, defaultText, 0, windowOf(owner), {}}).toString();
}

QString ScriptedPrompter::passwordBox(const QString &prompt, const QString &title, QWidget *owner)
{
    return next({Kind::Password, prompt, title, {}, 0, windowOf(owner), {}}).toString();
}

QString ScriptedPrompter::openFileName(const QString &folder, const QString &filter, const QString &title,
                                       QWidget *owner)
{
    return next({Kind::OpenFile, title, folder, filter, 0, windowOf(owner), {}}).toString();
}

QString ScriptedPrompter::saveFileName(const QString &path, const QString &filter, const QString &title,
                                       QWidget *owner)
{
    return next({Kind::SaveFile, title, path, filter, 0, windowOf(owner), {}}).toString();
}

int ScriptedPrompter::runDialog(QDialog *dialog, QWidget *owner)
{
    const QVariant a = next({Kind::Dialog, dialog->objectName(), dialog->windowTitle(), {}, 0, windowOf(owner), dialog});
    return a.isValid() ? a.toInt() : int(QDialog::Rejected);
}

} // namespace platform
