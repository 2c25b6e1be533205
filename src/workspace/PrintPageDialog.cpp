/*
 * Builds a small form and reads it back. Each combo box item carries a Qt enum value as its data,
 * so options() works from that data and not from the shown text. The dialog keeps no copy of the
 * answers: options() reads the widgets as they stand when it is called, whether OK or Cancel
 * closed it, so the caller checks the result first.
 */
#include "PrintPageDialog.h"

#include "platform/WindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

PrintPageDialog::PrintPageDialog(QWidget *owner) : QDialog(owner, platform::kFixedDialogFlags)
{
    setObjectName(QStringLiteral("PrintPageDialog"));
    setWindowTitle(QStringLiteral("导出PDF"));

    m_paper = new QComboBox(this);
    m_paper->setObjectName(QStringLiteral("cboPaper"));
    // The first item added becomes the current one, so A4 is preselected, as in PrintOptions;
    // landscape leads its list for the same reason.
    m_paper->addItem(QStringLiteral("A4"), int(QPageSize::A4));
    m_paper->addItem(QStringLiteral("A3"), int(QPageSize::A3));

    m_orientation = new QComboBox(this);
    m_orientation->setObjectName(QStringLiteral("cboOrientation"));
    m_orientation->addItem(QStringLiteral("横向"), int(QPageLayout::Landscape));
    m_orientation->addItem(QStringLiteral("纵向"), int(QPageLayout::Portrait));

    // Asked for each page: most maps for a meeting go without one.
    m_northArrow = new QCheckBox(QStringLiteral("画指北针"), this);
    m_northArrow->setObjectName(QStringLiteral("chkNorthArrow"));

    m_grid = new QCheckBox(QStringLiteral("画经纬网"), this);
    m_grid->setObjectName(QStringLiteral("chkGrid"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("纸张:"), m_paper);
    form->addRow(QStringLiteral("方向:"), m_orientation);
    form->addRow(m_northArrow);
    form->addRow(m_grid);
    form->addRow(buttons);
}

PrintOptions PrintPageDialog::options() const
{
    PrintOptions o;
    // The cast relies on each item having data: an item added without it would read as 0.
    o.paper = QPageSize::PageSizeId(m_paper->currentData().toInt());
    o.orientation = QPageLayout::Orientation(m_orientation->currentData().toInt());
    o.northArrow = m_northArrow->isChecked();
    o.grid = m_grid->isChecked();
    return o;
}
