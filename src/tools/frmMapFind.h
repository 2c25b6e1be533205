#pragma once
// The building finder: every placed building by name, narrowed while the
// user types; a double-click makes that building's map item blink and
// closes the finder.

#include "tools/ItemList.h"

namespace map {
class MapModel;
}

#include <QWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

class frmMapFind : public QWidget
{
    Q_OBJECT
public:
    // `mainWindow` is the window the finder centres on, `model` holds the map items.
    frmMapFind(QWidget *mainWindow, map::MapModel *model);
    ~frmMapFind() override;

    QLineEdit *txtFind() const { return m_txtFind; }
    QPushButton *cmdAll() const { return m_cmdAll; }
    QTableView *lvW() const { return m_lvW; }
    tools::ItemList &items() { return m_items; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void lvW_DblClick();

    QWidget *m_mainWindow;
    map::MapModel *m_model;
    tools::ItemList m_items;
    QLabel *m_label1;
    QLineEdit *m_txtFind;
    QPushButton *m_cmdAll;
    QTableView *m_lvW;
};
