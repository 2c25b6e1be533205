#pragma once
// The preview of an import: every row of the file with what the import
// will do with it, every problem by line, and the two buttons. Nothing is
// written while it is open; "导入" accepts the dialog, "取消" rejects it.

#include "exchange/ImportPlan.h"
#include "exchange/RowsModel.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>

namespace exchange {

class ImportPreview : public QDialog
{
    Q_OBJECT
public:
    ImportPreview(const ImportPlan &plan, const QString &fileName, QWidget *owner);

    QLabel *summary() const { return m_summary; }
    QListWidget *problems() const { return m_problems; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *cancelButton() const { return m_cancel; }

    // What the preview says the import does with the row (the last column).
    static QString fateOf(const ImportRow &row);

private:
    RowsModel m_model;
    QLabel *m_summary;
    QTableView *m_rows;
    QListWidget *m_problems;
    QPushButton *m_import;
    QPushButton *m_cancel;
};

} // namespace exchange
