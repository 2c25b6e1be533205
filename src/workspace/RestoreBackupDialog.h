#pragma once
// 恢复备份…: the copies of the database kept before what could not be
// undone, newest first, with when, by whom and before what each was made
// and how many items and records it holds; the clerk picks one to put
// back. The question before it is put back is the caller's.

#include "db/Backup.h"

#include <QDialog>
#include <optional>

class QPushButton;
class QTreeWidget;

class RestoreBackupDialog : public QDialog
{
    Q_OBJECT
public:
    // `place`: where the copies are, as the clerk is told it.
    RestoreBackupDialog(const QList<db::BackupCopy> &copies, const QString &place, QWidget *owner = nullptr);

    QTreeWidget *list() const { return m_list; }
    QPushButton *restoreButton() const { return m_restore; }
    // The copy chosen; nullopt while none is.
    std::optional<db::BackupCopy> chosen() const;

    // 2024-05-03 09:30:12, in the desktop's time zone.
    static QString timeText(const QDateTime &made);

private:
    QList<db::BackupCopy> m_copies;
    QTreeWidget *m_list;
    QPushButton *m_restore;
};
