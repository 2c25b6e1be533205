#pragma once
// A category record window: the records of one category table, browsed in
// a grid and edited in one text box per column, with Update, Delete and
// Close. The ten windows are one class driven by their member constants.
// A window opened from a map item is linked to it (its tag is the item's
// name) and shows only that item's records; one opened from the menu shows
// every record and cannot change names.

#include "map/MapItem.h"
#include "records/RecordWindowMember.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <optional>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

namespace data {
struct Category;
}
namespace map {
class MapModel;
}
namespace platform {
class ControlFamily;
}

namespace records {

class DataControl;
class RecordCoordinates;

class RecordWindow : public QWidget
{
    Q_OBJECT
public:
    // Loads the window: it takes the pending record request, if any, and
    // opens its record set. `mainWindow` shows the map, `model` holds its
    // items.
    RecordWindow(const RecordWindowMember &member, QWidget *mainWindow, map::MapModel *model);
    ~RecordWindow() override;

    const RecordWindowMember &member() const { return m_member; }
    QWidget *mainWindow() const { return m_mainWindow; }
    map::MapModel *model() const;

    // Empty for an unlinked window, else the current name of its map item.
    QString Tag() const { return m_tag; }
    void setTag(const QString &tag) { m_tag = tag; }

    DataControl *datPrimaryRS() const { return m_datPrimaryRS; }
    QTableView *grdDataGrid() const { return m_grdDataGrid; }
    QLineEdit *txtFields(int index) const;
    QLabel *lblLabels(int index) const;
    QLineEdit *nameField() const { return txtFields(m_member.nameField); }
    QWidget *picButtons() const { return m_picButtons; }
    QPushButton *cmdAdd() const { return m_cmdAdd; }
    QPushButton *cmdUpdate() const { return m_cmdUpdate; }
    QPushButton *cmdDelete() const { return m_cmdDelete; }
    QPushButton *cmdClose() const { return m_cmdClose; }
    // 经度/纬度 of the record's item; nullptr when the map has no georeference.
    RecordCoordinates *coordinates() const { return m_coordinates; }

    void cmdUpdate_Click();
    void cmdDelete_Click();
    void cmdClose_Click();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Unsaved typing asks 保存修改吗? (是: written first, 否: dropped, 取消: stays open).
    void closeEvent(QCloseEvent *event) override;

private:
    void buildRows();
    void buildButtons();
    void Form_Load();
    void Form_Resize();
    void datPrimaryRS_MoveComplete();
    void datPrimaryRS_Error(const QString &description);
    void afterDelete();

    const RecordWindowMember &m_member;
    QWidget *m_mainWindow;
    QPointer<map::MapModel> m_model;
    QString m_tag;
    bool m_closing = false; // the question was answered
    // The map item the window was opened for: the other clerks' changes
    // to it wait until the window closes.
    std::optional<map::ItemKey> m_held;

    platform::ControlFamily *m_txtFields;
    platform::ControlFamily *m_lblLabels;
    QTableView *m_grdDataGrid;
    QWidget *m_picButtons;
    QPushButton *m_cmdAdd;
    QPushButton *m_cmdUpdate;
    QPushButton *m_cmdDelete;
    QPushButton *m_cmdClose;
    DataControl *m_datPrimaryRS;
    RecordCoordinates *m_coordinates = nullptr;
};

// Shows the category's record window as an ordinary window: loads it when
// it is not open, otherwise only brings it forward (it then neither reads
// the pending record request nor changes). Returns the window.
QWidget *showRecordWindow(const data::Category &category, QWidget *mainWindow, map::MapModel *model);

} // namespace records
