#pragma once
// The About box: title, version, a short description, and a button that
// starts the system's information tool. It stays above other windows.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    QLabel *lblVersion() const { return m_lblVersion; }
    QLabel *lblTitle() const { return m_lblTitle; }
    QPushButton *cmdOK() const { return m_cmdOK; }
    QPushButton *cmdSysInfo() const { return m_cmdSysInfo; }

    // Starts the system information tool; `owner` owns the message when there is none.
    static void StartSysInfo(QWidget *owner = nullptr);

    void done(int result) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_lblVersion;
    QLabel *m_lblTitle;
    QLabel *m_label1;
    QPushButton *m_cmdOK;
    QPushButton *m_cmdSysInfo;
};

// Reads one text value of the registry; false (and empty text) when there
// is none.
bool GetKeyValue(int KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal);

inline constexpr int HKEY_LOCAL_MACHINE = 0x80000002;
