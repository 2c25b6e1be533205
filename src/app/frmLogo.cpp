/*
 * Builds the splash in the constructor and starts a one-second timer whose first tick runs the
 * start-up sequence once. That tick locates a database file unless a server is configured, then
 * hands over to openProgramDatabase, which works out its target again and answers through a
 * callback. m_sequenceStarted divides the two ways out: before it is set a click ends the program,
 * afterwards clicks are ignored and a successful answer closes the splash.
 */
#include "frmLogo.h"

#include "app/LocateDatabase.h"
#include "app/clsCurrentDb.h"
#include "app/ServerLogin.h"
#include "platform/AppInfo.h"
#include "platform/ProgramEnd.h"
#include "platform/Shell.h"
#include "platform/Twips.h"

#include <QGuiApplication>
#include <QScreen>

using platform::twipsPoint;
using platform::twipsToPixels;

frmLogo::frmLogo(std::function<void()> showMainWindow, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_showMainWindow(std::move(showMainWindow))
{
    setObjectName(QStringLiteral("frmLogo"));
    setFixedSize(twipsToPixels(5250, 3450));

    m_label1 = new QLabel(platform::appTitle(), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setProperty("Index", 1);
    m_label1->setFont(platform::songTiFont(12, true));
    m_label1->setAlignment(Qt::AlignCenter);
    m_label1->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label1->move(twipsPoint(1440, 1200));
    m_label1->adjustSize();

    m_label2 = new QLabel(QStringLiteral("版本   ") + platform::versionText(), this);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label2->move(twipsPoint(3480, 1680));
    m_label2->adjustSize();

    m_wait = new QLabel(this);
    m_wait->setObjectName(QStringLiteral("lblWait"));
    m_wait->setAlignment(Qt::AlignCenter);
    m_wait->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_wait->setGeometry(0, twipsToPixels(2400), width(), twipsToPixels(300));
    m_wait->hide();

    // Subtracting the window's own centre gives the top left corner that makes both centres meet;
    // without a primary screen the window is not moved.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(1000);
    connect(&m_timer1, &QTimer::timeout, this, &frmLogo::Timer1_Timer);
    m_timer1.start();
}

void frmLogo::Timer1_Timer()
{
    // The prompt of the location step runs a nested loop in which this
    // timer keeps ticking; the sequence must run once.
    if (m_sequenceStarted)
        return;
    m_sequenceStarted = true;
    m_timer1.stop();
    // An office's database server takes the place of the file.
    if (!app::configuredServer())
        LocateDatabase();
    // Giving up in the location step ends the program yet still returns here, so the opening must
    // not begin.
    if (platform::programEnded())
        return;
    // The callback can run before this call returns, for instance when a connection is already
    // open.
    openProgramDatabase(this, [this](bool open) {
        if (!open || platform::programEnded())
            return;
        close();
        // Deletion waits for the event loop, so m_showMainWindow can still be called below.
        deleteLater();
        if (m_showMainWindow)
            m_showMainWindow();
    });
}

void frmLogo::showWait(const QString &text)
{
    m_wait->setText(text);
    m_wait->setVisible(!text.isEmpty());
}

void frmLogo::mousePressEvent(QMouseEvent *)
{
    if (m_sequenceStarted)
        return;
    m_timer1.stop();
    close();
    deleteLater();
    platform::endProgram(0);
}
