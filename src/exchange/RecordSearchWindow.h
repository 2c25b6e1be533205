#pragma once
// The record search: a text searched in every field of every category's
// records; the results list category, name and the fields that hold it. A
// double-click makes the items that carry the record's name blink and
// closes the window, as the finder does.

#include "exchange/RecordSearch.h"
#include "exchange/RowsModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <functional>

namespace db {
class Database;
}

namespace exchange {

// Makes the item of the category's family with that index blink.
using BlinkItem = std::function<void(const QString &categoryKey, int index)>;

class RecordSearchWindow : public QWidget
{
    Q_OBJECT
public:
    RecordSearchWindow(QWidget *owner, db::Database *database, BlinkItem blink);

    QLineEdit *searchText() const { return m_text; }
    QTableView *results() const { return m_results; }
    QLabel *status() const { return m_status; }

    // Searches the box's text and lists what holds it.
    void search();
    // What a double-click on the result row does.
    void openHit(int row);

private:
    db::Database *m_database;
    BlinkItem m_blink;
    QList<SearchHit> m_hits;
    RowsModel m_model;
    QLineEdit *m_text;
    QPushButton *m_search;
    QTableView *m_results;
    QLabel *m_status;
};

} // namespace exchange
