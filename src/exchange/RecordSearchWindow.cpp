/*
 * Runs the record search and the step from a result to the map, each as a pair of functions given
 * to Database::run: the first works with the session and touches no member of the window, the
 * second takes its answer and updates the window. m_hits and the table's rows are filled together
 * in one order, so a row number of the table is an index into m_hits. openHit depends on this when
 * it looks up the items by the hit's name and hands them to m_blink.
 */
#include "RecordSearchWindow.h"

#include "db/Database.h"
#include "db/Session.h"

#include "exchange/Headings.h"
#include "platform/Prompt.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace exchange {

RecordSearchWindow::RecordSearchWindow(QWidget *owner, db::Database *database, BlinkItem blink)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_database(database), m_blink(std::move(blink)),
      m_model({heading::category, heading::name, QStringLiteral("所在字段"), QStringLiteral("内容")})
{
    setObjectName(QStringLiteral("RecordSearchWindow"));
    setWindowTitle(QStringLiteral("查找记录"));
    resize(640, 440);

    auto *hint = new QLabel(QStringLiteral("在所有类别记录的每个字段中查找（如电话、地址），双击结果使地图上的图标闪烁"), this);
    hint->setWordWrap(true);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("txtSearch"));
    m_search = new QPushButton(QStringLiteral("查找"), this);
    m_search->setObjectName(QStringLiteral("cmdSearch"));
    m_search->setDefault(true);
    m_results = makeRowsView(this, &m_model, QStringLiteral("grdResults"));
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));

    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("查找内容："), this));
    line->addWidget(m_text, 1);
    line->addWidget(m_search);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(line);
    layout->addWidget(m_results, 1);
    layout->addWidget(m_status);

    connect(m_search, &QPushButton::clicked, this, &RecordSearchWindow::search);
    // Return needs its own connection: a default button reacts to it only in a QDialog, and this
    // window is a plain QWidget.
    connect(m_text, &QLineEdit::returnPressed, this, &RecordSearchWindow::search);
    connect(m_results, &QTableView::doubleClicked, this, [this](const QModelIndex &index) { openHit(index.row()); });
}

namespace {

struct Found
{
    bool ok = false;
    QString why;
    QList<SearchHit> hits;
};

struct Indexes
{
    bool ok = false;
    QString why;
    QList<int> indexes;
};

} // namespace

void RecordSearchWindow::search()
{
    // Read once and captured, so the status names the text that was searched even if the box
    // changes before the answer comes.
    const QString text = m_text->text();
    m_database->run<Found>(
        this,
        [text](db::Session &s) {
            Found f;
            f.ok = searchRecords(s.connection(), text, &f.hits, &f.why);
            return f;
        },
        [this, text](Found f) {
            // On failure the earlier hits and rows stay, still matching each other.
            if (!f.ok) {
                platform::reportFailure(QStringLiteral("查找没有完成："), f.why, this);
                return;
            }
            m_hits = std::move(f.hits);
            QList<QStringList> rows;
            rows.reserve(m_hits.size());
            for (const SearchHit &h : m_hits)
                rows << QStringList{h.category->caption, h.name, h.fields.join(QStringLiteral("、")), h.value};
            m_model.setRows(std::move(rows));
            // Tested before the hits, because empty text succeeds with no hits and would otherwise
            // be reported as not found.
            if (text.isEmpty())
                m_status->setText(QStringLiteral("请输入要查找的内容。"));
            else if (m_hits.isEmpty())
                m_status->setText(QStringLiteral("没有找到含有“%1”的记录。").arg(text));
            else
                m_status->setText(QStringLiteral("找到%1条记录。").arg(m_hits.size()));
        });
}

void RecordSearchWindow::openHit(int row)
{
    if (row < 0 || row >= m_hits.size())
        return;
    // A copy, since another search may replace m_hits before the answer for this row arrives.
    const SearchHit hit = m_hits[row];
    m_database->run<Indexes>(
        this,
        [hit](db::Session &s) {
            Indexes i;
            i.ok = itemIndexesFor(s.connection(), *hit.category, hit.name, &i.indexes, &i.why);
            return i;
        },
        [this, hit](Indexes i) {
            if (!i.ok) {
                platform::reportFailure(QStringLiteral("没有找到地图上的图标："), i.why, this);
                return;
            }
            // A record can exist without an item, so an empty list is an answer and not a failure;
            // the window stays open for another choice.
            if (i.indexes.isEmpty()) {
                platform::MsgBox(QStringLiteral("地图上没有名为“%1”的%2图标。").arg(hit.name, hit.category->caption),
                                 platform::vbInformation, this);
                return;
            }
            if (m_blink) {
                // Several items can share the name: indexes 2 and 7 make two calls, both with the
                // category's key, not its caption.
                for (int index : std::as_const(i.indexes))
                    m_blink(hit.category->key, index);
            }
            close();
        });
}

} // namespace exchange
