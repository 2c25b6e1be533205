/*
 * Lays out the About box from positions given in twips and starts the system's information tool on
 * request. The button calls StartSysInfo(), which has GetKeyValue() try two registry entries in
 * turn and hands the program path it ends up with to the platform layer. Whatever fails on the way
 * ends in one message, so the caller gets no result back. The search uses nothing of the box
 * itself; it needs only a window to own that message.
 */
#include "frmAbout.h"

#include "platform/AppInfo.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/Twips.h"
#include "platform/WindowRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

using platform::twipsRect;

namespace {
// The PATH value is taken as the program itself. The MSINFO value of the second key is taken as a
// folder, to which StartSysInfo() adds the file name.
const QString gREGKEYSYSINFO = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString gREGVALSYSINFO = QStringLiteral("PATH");
const QString gREGKEYSYSINFOLOC = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
const QString gREGVALSYSINFOLOC = QStringLiteral("MSINFO");

void sysInfoUnavailable(QWidget *owner)
{
    platform::MsgBox(QStringLiteral("此时系统信息不可用"), platform::vbOKOnly, owner);
}
} // namespace

bool GetKeyValue(int KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal)
{
    // Cleared before the root is checked, so a root that is turned down also leaves empty text.
    KeyVal.clear();
    if (KeyRoot != HKEY_LOCAL_MACHINE)
        return false;
    return platform::readRegistryValue(platform::RegistryRoot::LocalMachine, KeyName, SubKeyRef, &KeyVal);
}

frmAbout::frmAbout(QWidget *parent)
    : QDialog(parent, platform::kFixedDialogFlags)
{
    setObjectName(QStringLiteral("frmAbout"));
    setFixedSize(platform::twipsToPixels(5610, 1890)); // the inside of a 5700 x 2295 dialog
    platform::setTopMost(this, -1);
    setWindowTitle(QStringLiteral("关于 ") + platform::appTitle());

    m_lblVersion = new QLabel(QStringLiteral("版本 ") + platform::versionText(), this);
    m_lblVersion->setObjectName(QStringLiteral("lblVersion"));
    m_lblVersion->setGeometry(twipsRect(120, 0, 3885, 225));

    m_lblTitle = new QLabel(platform::appTitle(), this);
    m_lblTitle->setObjectName(QStringLiteral("lblTitle"));
    m_lblTitle->setGeometry(twipsRect(120, 360, 3885, 240));
    QPalette black = m_lblTitle->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    m_lblTitle->setPalette(black);

    m_label1 = new QLabel(QStringLiteral("在城市卫星影象图上登记酒店、工厂、学校、医院、银行等设施的位置和信息，"
                                         "并可查找建筑物、量算距离、查看和打印地图。"),
                          this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setWordWrap(true);
    m_label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label1->setGeometry(twipsRect(360, 1080, 3255, 975));

    m_cmdOK = new QPushButton(QStringLiteral("确定"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(twipsRect(4005, 945, 1500, 345));
    m_cmdOK->setDefault(true); // Enter; Esc is the dialog's own cancel
    connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    m_cmdSysInfo = new QPushButton(QStringLiteral("系统信息(&S)..."), this);
    m_cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    m_cmdSysInfo->setGeometry(twipsRect(4020, 1395, 1485, 345));
    // Buttons in a QDialog are auto-default and would take Enter while they have the focus. With
    // this off, Enter stays with OK.
    m_cmdSysInfo->setAutoDefault(false);
    connect(m_cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(this); });
}

void frmAbout::done(int result)
{
    // This hides the box first. QDialog's close event rejects only a visible dialog, so the
    // close() below does not lead back into done().
    QDialog::done(result);
    close(); // OK and Esc discard the box like its close box does
}

void frmAbout::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // Two lines lying on each other: the etched separator under the title.
    QPainter p(this);
    const int y = platform::twipsToPixels(720);
    // The wide white line goes first and the narrow grey one over it, so that some white stays
    // visible beside the grey. Both begin left of the window and so reach its edge.
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(platform::twipsToPixels(-120), y, platform::twipsToPixels(5429), y);
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.drawLine(platform::twipsToPixels(-120), y, platform::twipsToPixels(5444), y);
}

void frmAbout::StartSysInfo(QWidget *owner)
{
    QString sysInfoPath;
    if (!GetKeyValue(HKEY_LOCAL_MACHINE, gREGKEYSYSINFO, gREGVALSYSINFO, sysInfoPath)) {
        if (!GetKeyValue(HKEY_LOCAL_MACHINE, gREGKEYSYSINFOLOC, gREGVALSYSINFOLOC, sysInfoPath)) {
            sysInfoUnavailable(owner);
            return;
        }
        const QString tool = QDir(sysInfoPath).filePath(QStringLiteral("MSINFO32.EXE"));
        // The registry can still name a folder that the tool has gone from, so the file is looked
        // for before it is started.
        if (!QFileInfo(tool).isFile()) {
            sysInfoUnavailable(owner);
            return;
        }
        sysInfoPath = tool;
    }
    if (!platform::startProgram(sysInfoPath))
        sysInfoUnavailable(owner);
}
