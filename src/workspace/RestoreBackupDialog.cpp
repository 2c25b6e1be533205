/*
 * Lists backup copies one per row and hands back the one picked; restoring is not done here. The
 * rows are filled in the order of m_copies and chosen() turns the selected row's index back into a
 * copy, so the two orders must stay the same. The selection also drives the restore button, which
 * is enabled only while a row is selected.
 */
#include "RestoreBackupDialog.h"

#include "data/Catalogue.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The order must match the header labels and the texts given to each row; the tooltip loop also
// relies on When being first and Records last.
enum Column { When, Clerk, Reason, Items, Records };

// The rows of every table, for the row's tooltip: tblMap as the map's items.
QString rowsDetail(const db::BackupCopy &copy)
{
    // Table names and row counts are paired by position, and the loop stops at the shorter list,
    // so a copy with fewer counts just gives fewer lines.
    const QStringList tables = data::requiredTables();
    QStringList lines;
    for (int i = 0; i < tables.size() && i < copy.rows.size(); ++i) {
        const QString name = i == 0 ? QStringLiteral("地图图标") : tables.at(i);
        // A negative count shows as "?", while 0 is a real count: -1 gives "?", 0 gives "0".
        lines << QStringLiteral("%1: %2").arg(name).arg(copy.rows.at(i) < 0 ? QStringLiteral("?") : QString::number(copy.rows.at(i)));
    }
    return lines.join(QLatin1Char('\n'));
}
} // namespace

// The list of copies is kept as a member, so chosen() can still answer after the caller's list has
// gone.
RestoreBackupDialog::RestoreBackupDialog(const QList<db::BackupCopy> &copies, const QString &place, QWidget *owner)
    : QDialog(owner), m_copies(copies)
{
    setObjectName(QStringLiteral("RestoreBackupDialog"));
    setWindowTitle(QStringLiteral("恢复备份"));
    auto *text = new QLabel(QStringLiteral("清空数据库、导入等操作之前自动保存的备份 (最近 %1 份, 在 %2)。\n"
                                           "选一份备份, 按“恢复”用它替换库内现在的全部数据。")
                                .arg(db::kBackupsKept)
                                .arg(place),
                            this);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lstBackups"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("用户"), QStringLiteral("备份时机"),
                             QStringLiteral("图标"), QStringLiteral("记录")});
    // Row n stands for m_copies.at(n). Sorting the widget or skipping a copy here would make
    // chosen() return the wrong one.
    for (const db::BackupCopy &c : copies) {
        auto *row = new QTreeWidgetItem(m_list, {timeText(c.made), c.clerk, c.reason, QString::number(c.items()),
                                                 QString::number(c.records())});
        row->setTextAlignment(Items, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(Records, Qt::AlignRight | Qt::AlignVCenter);
        for (int column = When; column <= Records; ++column)
            row->setToolTip(column, rowsDetail(c));
    }
    // The spare width goes to the reason column and not to the last one, which holds only a
    // number.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(Reason, QHeaderView::Stretch);

    auto *buttons = new QDialogButtonBox(this);
    m_restore = buttons->addButton(QStringLiteral("恢复(&R)…"), QDialogButtonBox::AcceptRole);
    m_restore->setObjectName(QStringLiteral("cmdRestore"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter does not put a copy back: that is chosen, and asked again.
    m_restore->setAutoDefault(false);
    cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_restore->setEnabled(!m_list->selectedItems().isEmpty()); });
    // A double click accepts without going through the restore button; the click has selected its
    // row by then, so chosen() finds it.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    // Set by hand because the selection signal comes only on a change, and nothing is selected at
    // the start.
    m_restore->setEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(640, 320);
}

std::optional<db::BackupCopy> RestoreBackupDialog::chosen() const
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    const int row = m_list->indexOfTopLevelItem(selected.first());
    // indexOfTopLevelItem() gives -1 for an item it does not find, so the range is checked before
    // the copy is taken.
    return row >= 0 && row < m_copies.size() ? std::optional(m_copies.at(row)) : std::nullopt;
}

QString RestoreBackupDialog::timeText(const QDateTime &made)
{
    return made.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
