#pragma once
// A main window on a program folder of the test's own: the items are
// stored in tblMap before the window restores them, the window is shown
// (at a size of the test's choosing) and exposed, and prompts are answered
// by script.

#include "MapInput.h"
#include "TestSupport.h"

#include "app/modIni.h"
#include "map/MapModel.h"
#include "platform/ScriptedPrompter.h"
#include "workspace/frmMain.h"
#include "workspace/MapScene.h"
#include "workspace/MapView.h"

#include <memory>

struct ItemRow
{
    QString ctlName;
    QString itemName;
    double left;
    double top;
};

class MapWindow
{
public:
    explicit MapWindow(const QList<ItemRow> &items = {}, const QSize &size = {},
                       const std::function<void(const QString &db)> &prepare = {})
        : m_db(m_folder.createDatabase())
    {
        for (const ItemRow &r : items)
            QVERIFY(testsupport::exec(m_db, QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"),
                                      {r.ctlName, r.itemName, r.top, r.left}));
        if (prepare)
            prepare(m_db);
        m_main = std::make_unique<frmMain>();
        if (size.isValid())
            m_main->resize(size);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        // The rows are read on the database's thread.
        QVERIFY(testsupport::settle());
    }

    frmMain &main() { return *m_main; }
    MapView *view() { return m_main->mapView(); }
    MapScene *scene() { return m_main->mapScene(); }
    map::MapModel *model() { return m_main->mapModel(); }
    platform::ScriptedPrompter &prompts() { return m_prompts; }
    QString db() const { return m_db; }
    testsupport::ProgramFolder &folder() { return m_folder; }

    // The lifted map item of a CtlName such as usrHotel1.
    usrItem *item(const QString &ctlName)
    {
        const auto key = map::ItemKey::fromCtlName(ctlName);
        return key ? scene()->itemOf(*key) : nullptr;
    }
    // CtlName, ItemName, Left, Top of every row, in CtlName order.
    QList<QVariantList> rows() const
    {
        return testsupport::query(m_db, QStringLiteral("SELECT CtlName, ItemName, Left, Top FROM tblMap ORDER BY CtlName"));
    }
    // The row of one CtlName: CtlName, ItemName, Left, Top; empty when none.
    QVariantList row(const QString &ctlName) const
    {
        const auto found = testsupport::query(
            m_db, QStringLiteral("SELECT CtlName, ItemName, Left, Top FROM tblMap WHERE CtlName = ?"), {ctlName});
        return found.isEmpty() ? QVariantList() : found.first();
    }
    // A point of the window from a point of the view's viewport.
    QPoint inWindow(const QPointF &viewPoint) const
    {
        return m_main->client()->mapTo(m_main.get(), viewPoint.toPoint());
    }
    // A drag with the button held, in the window's coordinates.
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
    {
        QWindow *window = m_main->windowHandle();
        QTest::mousePress(window, button, {}, from);
        QTest::mouseMove(window, to);
        QTest::mouseRelease(window, button, {}, to);
        QVERIFY(testsupport::settle());
    }

private:
    testsupport::ProgramFolder m_folder;
    QString m_db;
    platform::ScriptedPrompter m_prompts;
    std::unique_ptr<frmMain> m_main;
};
