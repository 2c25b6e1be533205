#pragma once
// The distance window: pick two buildings from the list; both blink on the
// map and the window writes their vertical, horizontal and straight-line
// distance and the straight-line distance times the map scale.

#include "tools/ItemList.h"

namespace geo {
class GeoFrame;
}
namespace map {
class MapModel;
}

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <memory>

class frmSpace : public QDialog
{
    Q_OBJECT
public:
    frmSpace(QWidget *mainWindow, map::MapModel *model);
    ~frmSpace() override;

    QLineEdit *txtFind() const { return m_txtFind; }
    QPushButton *cmdAll() const { return m_cmdAll; }
    QTableView *lvW() const { return m_lvW; }
    QLabel *s() const { return m_s; }
    QLabel *l1() const { return m_l1; }
    QLabel *l2() const { return m_l2; }
    QPlainTextEdit *txtNote() const { return m_txtNote; }
    // The result as written: four lines joined by CR LF.
    QString noteText() const { return m_noteText; }
    tools::ItemList &items() { return m_items; }

    // The four result lines for two buildings named n1, n2 with position
    // tags "Top|Left", under the scale text; on a georeferenced map a fifth
    // line, the geodesic distance between the two in metres.
    static QString resultText(const QString &n1, const QString &tag1, const QString &n2, const QString &tag2,
                              const QString &scale, const geo::GeoFrame *frame = nullptr);
    // The map's georeference as read when the window opened; nullptr for none.
    const geo::GeoFrame *geoFrame() const { return m_frame.get(); }

    void done(int result) override;

private:
    void Form_Load();
    void lvW_ItemClick();
    void setNote(const QString &text);
    void discard();

    QWidget *m_mainWindow;
    map::MapModel *m_model;
    tools::ItemList m_items;
    QLineEdit *m_txtFind;
    QPushButton *m_cmdAll;
    QLabel *m_s;
    QLabel *m_l1;
    QLabel *m_l2;
    QPlainTextEdit *m_txtNote;
    QTableView *m_lvW;
    QString m_noteText;
    std::unique_ptr<geo::GeoFrame> m_frame;
    bool m_discarded = false;
};
