#pragma once
// A main window over a database of the test's own, with the record windows
// wired to its category commands as the program wires them, and prompts
// answered by script.

#include "TestSupport.h"

#include "platform/ScriptedPrompter.h"
#include "records/RecordWindow.h"
#include "workspace/frmMain.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <memory>
#include <vector>

class usrItem;

struct StoredItem
{
    QString ctlName;
    QString itemName;
};

class RecordsFixture
{
public:
    // Items are stored in tblMap before the main window restores them;
    // `prepare` runs on the empty database first (records, triggers).
    explicit RecordsFixture(const QList<StoredItem> &items = {},
                            const std::function<void(const QString &db)> &prepare = {});
    ~RecordsFixture();

    QString db() const { return m_db; }
    frmMain &mainWindow() { return *m_main; }
    // The prompts, once what the windows asked of the database is answered.
    platform::ScriptedPrompter &prompts()
    {
        testsupport::settle();
        return m_prompts;
    }

    usrItem *item(const char *key, int index);
    // Whether the map shows the item (one taken off the map is not there).
    bool shown(const char *key, int index);
    // The category's menu command, as the user chooses it.
    records::RecordWindow *openFromMenu(const char *key);
    // The double-click routine of a map item (without the press and
    // release that would also store the item).
    records::RecordWindow *openFromItem(const char *key, int index);
    // Checks the window's models for the rules every item model keeps.
    void watchModels(records::RecordWindow *w);

    QList<QVariantList> rows(const QString &sql, const QVariantList &params = {}) const;
    QVariant value(const QString &sql, const QVariantList &params = {}) const;
    QStringList column(const QString &sql, const QVariantList &params = {}) const;

private:
    testsupport::ProgramFolder m_folder;
    QString m_db;
    platform::ScriptedPrompter m_prompts;
    std::unique_ptr<frmMain> m_main;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

// Adds records to a category table, naming them and filling a column.
void addRecords(const QString &db, const QString &table, const QString &nameColumn, const QStringList &names);

using testsupport::typeInto;

// The open record window of this member, or nullptr.
records::RecordWindow *openRecordWindow(const char *key);
