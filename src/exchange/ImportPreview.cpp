/*
 * Shows a finished import plan in a dialog and lets the clerk accept or reject it. The constructor
 * copies what it needs from the plan into the summary label, the row table and the message list,
 * and keeps no reference to the plan. Accepting only sets the dialog's result, so the caller has
 * to start the write itself. The summary and the import button test the same two counts, so they
 * agree on whether there is anything to import.
 */
#include "ImportPreview.h"

#include "exchange/ExportTables.h"
#include "exchange/Headings.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace exchange {
namespace {

QString recordFate(ImportRow::Record r)
{
    switch (r) {
    case ImportRow::Record::Add:
        return QStringLiteral("新增记录");
    case ImportRow::Record::Existing:
        return QStringLiteral("使用已有的同名记录");
    case ImportRow::Record::Added:
        return QStringLiteral("使用前面的行新增的同名记录");
    }
    // Reached only by a value outside the enum; without a default case the compiler can warn when
    // an enumerator is added.
    return {};
}

QString summaryText(const ImportPlan &plan, const QString &fileName)
{
    // One arg() call with three strings fills the places in a single pass, so a file name such as
    // a%2.csv is not filled in again.
    QString text = QStringLiteral("文件：%1（编码 %2，分隔符“%3”）\n")
                       .arg(QFileInfo(fileName).fileName(), plan.encoding, QString(plan.separator));
    text += QStringLiteral("共%1行：将放置%2个图标，新增%3条记录")
                .arg(plan.rowCount)
                .arg(plan.itemCount())
                .arg(plan.recordCount());
    if (plan.skippedCount() > 0)
        text += QStringLiteral("；%1行有问题，不导入").arg(plan.skippedCount());
    text += QStringLiteral("。");
    // The plan holds only its first rows: with 5000 rows in the file and 2000 held, the summary
    // counts 5000 and this line says 2000 are listed.
    if (plan.rowCount > plan.rows.size())
        text += QStringLiteral("\n下表只列出前%1行。").arg(plan.rows.size());
    if (plan.itemCount() == 0 && plan.recordCount() == 0)
        text += QStringLiteral("\n没有可以导入的内容。");
    else
        text += QStringLiteral("\n按“导入”后才写入数据库。");
    return text;
}

} // namespace

QString ImportPreview::fateOf(const ImportRow &row)
{
    // Problems are tested first because a left-out row adds no record, whatever its record field
    // says.
    if (!row.importable())
        return QStringLiteral("不导入：") + row.problems.join(QStringLiteral("；"));
    const QString record = recordFate(row.record);
    return row.placed ? QStringLiteral("放置图标，") + record : QStringLiteral("只导入记录，") + record;
}

ImportPreview::ImportPreview(const ImportPlan &plan, const QString &fileName, QWidget *owner)
    : QDialog(owner),
      m_model({QStringLiteral("行"), heading::category, heading::name, heading::leftTwips, heading::topTwips,
               QStringLiteral("处理")})
{
    setObjectName(QStringLiteral("ImportPreview"));
    setWindowTitle(QStringLiteral("导入预览"));
    resize(780, 540);

    QList<QStringList> rows;
    rows.reserve(plan.rows.size());
    for (const ImportRow &r : plan.rows) {
        // A place written in twips stands as the file writes it, also when
        // it is no number; one from degrees in the twips it comes to.
        const bool twips = !r.leftText.isEmpty() || !r.topText.isEmpty();
        // One filled text is enough to show both as written: left 12a with an empty top gives 12a
        // and a blank, not a 0. With both empty, the numbers appear only for a placed row without
        // problems. The category may be null, and then the file's own text stands in.
        rows << QStringList{QString::number(r.line), r.category ? r.category->caption : r.categoryText, r.name,
                            twips ? r.leftText : r.placed && r.importable() ? cellText(r.left) : QString(),
                            twips ? r.topText : r.placed && r.importable() ? cellText(r.top) : QString(),
                            fateOf(r)};
    }
    m_model.setRows(std::move(rows));

    m_summary = new QLabel(summaryText(plan, fileName), this);
    m_summary->setObjectName(QStringLiteral("lblSummary"));
    m_rows = makeRowsView(this, &m_model, QStringLiteral("grdRows"));

    auto *problemsLabel = new QLabel(QStringLiteral("问题和提示（有问题的行不导入）："), this);
    m_problems = new QListWidget(this);
    m_problems->setObjectName(QStringLiteral("lstProblems"));
    const QStringList messages = plan.messages();
    m_problems->addItems(messages.isEmpty() ? QStringList{QStringLiteral("没有发现问题。")} : messages);

    m_import = new QPushButton(QStringLiteral("导入"), this);
    m_import->setObjectName(QStringLiteral("cmdImport"));
    m_import->setEnabled(plan.itemCount() > 0 || plan.recordCount() > 0);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(m_import, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_import);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_rows, 3);
    layout->addWidget(problemsLabel);
    layout->addWidget(m_problems, 1);
    layout->addLayout(buttons);
}

} // namespace exchange
