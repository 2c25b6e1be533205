/*
 * Asks whether an Access file shall be converted, runs the converter as a child process and puts
 * the result in the file's place. offerAccessConversion() shows a modal dialog while signals drive
 * AccessConversion: readOutput() parses the child's lines, childEnded() judges its end, then the
 * data is copied as a backup and placeConverted() swaps the files. The old file's identity, size
 * and time are recorded before the child starts and compared before the copy and again before the
 * swap. An outcome is reported through finish(), once; abandon() stops the work without a signal.
 */
#include "AccessStartup.h"

#include "access/AccessFormat.h"
#include "access/CityImport.h"
#include "access/TemporaryOutput.h"
#include "db/Backup.h"
#include "db/Database.h"
#include "platform/AppInfo.h"
#include "platform/ProgramEnd.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <utility>

namespace app {
namespace {

using accessdb::Failure;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The converter gets a little more time than its reader, so that the
// reader's own limit names the reason; this one catches a converter stuck
// elsewhere (a stalled network share).
constexpr int kConverterGrace = 15;
// The converter's memory: the reader's and what SQLite needs besides.
constexpr qint64 kConverterMemory = 1024;

// Chooses the first sentence of the failure message and, in offerAccessConversion(), the critical
// icon. Cancelled belongs to it for the sentence, so the icon's test has to take it out again.
bool damageFamily(Failure f)
{
    switch (f) {
    case Failure::Damaged:
    case Failure::ReaderCrashed:
    case Failure::ReaderTimedOut:
    case Failure::ReaderMemory:
    case Failure::Cancelled:
        return true;
    default:
        return false;
    }
}

} // namespace

// Builds the message in three parts: a first sentence chosen by damageFamily(), the reason for the
// failure, and after a blank line the untranslated detail, if there is one. The two limits are
// used only by ReaderTimedOut and ReaderMemory, so a caller with another failure may pass 0.
QString conversionFailureText(Failure failure, const QString &detail, int timeLimit, qint64 memoryLimit)
{
    QString why;
    switch (failure) {
    case Failure::Damaged: why = QStringLiteral("文件的结构已损坏。"); break;
    case Failure::ReaderCrashed: why = QStringLiteral("读取程序意外终止。"); break;
    case Failure::ReaderTimedOut: why = QStringLiteral("读取超过 %1 秒没有进展, 已停止。").arg(timeLimit); break;
    case Failure::ReaderMemory: why = QStringLiteral("读取所需的内存超过 %1 MB, 已停止。").arg(memoryLimit); break;
    case Failure::Cancelled: why = QStringLiteral("转换已取消。"); break;
    case Failure::NotAccess: why = QStringLiteral("这不是 Access 数据库文件。"); break;
    case Failure::Encrypted:
        why = QStringLiteral("文件已用密码加密, 无法读取。请在 Access 中取消加密后再转换。");
        break;
    case Failure::Password:
        why = QStringLiteral("文件设有数据库密码。请在 Access 中取消密码后再转换。");
        break;
    case Failure::MissingTables: {
        // The table names are cut out of the English detail: the marker is 13 characters long, so
        // "city tables: a, b" gives "a, b" and then "a、b". mid() returns a copy, so the detail
        // shown below keeps its wording. Without the marker the list stays empty. The marker must
        // match the text that the conversion writes.
        const qsizetype at = detail.indexOf(QLatin1String("city tables: "));
        why = QStringLiteral("这不是城市数据库: 缺少数据表 %1。")
                  .arg(at < 0 ? QString() : detail.mid(at + 13).replace(QStringLiteral(", "), QStringLiteral("、")));
        break;
    }
    case Failure::UnsupportedColumn: why = QStringLiteral("文件中有本程序无法读取的数据列。"); break;
    case Failure::CodePage: why = QStringLiteral("文本的代码页未知。"); break;
    case Failure::Exists: why = QStringLiteral("转换结果要用的文件名已被占用。"); break;
    case Failure::Busy: why = QStringLiteral("另一个转换正在写入同一个数据库。"); break;
    case Failure::DiskFull: why = QStringLiteral("磁盘已满。"); break;
    case Failure::ReadOnly: why = QStringLiteral("文件夹是只读的。"); break;
    case Failure::ReaderMissing: why = QStringLiteral("找不到转换程序 cityinfo-import。"); break;
    case Failure::Write:
    case Failure::None: why = QStringLiteral("新数据库无法写入。"); break;
    }
    const QString head = damageFamily(failure) ? QStringLiteral("文件已损坏或无法读取, 原文件没有改动。")
                                               : QStringLiteral("转换数据库失败, 原文件没有改动。");
    QString text = head + QLatin1Char('\n') + why;
    if (!detail.isEmpty())
        text += QStringLiteral("\n\n") + detail;
    return text;
}

AccessConversion::AccessConversion(QObject *parent) : QObject(parent)
{
    m_idle.setSingleShot(true);
    // The timeout only sets the flag and kills the child. The outcome is reported by childEnded(),
    // which reads the flag to tell this kill from a crash.
    connect(&m_idle, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        accessdb::killChild(m_process, true);
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &AccessConversion::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] {
        m_log.append(m_process.readAllStandardError());
    });
    connect(&m_process, &QProcess::finished, this, &AccessConversion::childEnded);
    connect(&m_process, &QProcess::errorOccurred, this, &AccessConversion::childFailed);
    m_program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("cityinfo-import"));
}

AccessConversion::~AccessConversion()
{
    abandon();
}

void AccessConversion::start(const QString &path)
{
    m_path = path;
    // The converter writes under this other name, so the file at `path` is left alone until
    // placeConverted(). All names are settled before the child runs, because removeOutput() needs
    // them whenever the run ends.
    m_converting = accessdb::temporaryNameFor(path);
    m_keptAs = accessdb::freeName(path + QStringLiteral(".access"));
    m_reportPath = accessdb::freeName(path + QStringLiteral(".rejected.txt"));
    // Taken before the child starts, so that a change made at any time while it reads shows up in
    // oldFileChanged().
    m_identity = platform::fileIdentity(path);
    m_size = QFileInfo(path).size();
    m_modified = QFileInfo(path).lastModified();
    m_running = true;
    Failure failure = Failure::None;
    QString why;
    if (!accessdb::removeLeftovers(path, &failure, &why)) {
        // Queued, because finished() must not come from within start(): offerAccessConversion()
        // opens the dialog only after start() returns, and a dialog told to close before that
        // would then open with nothing left to close it.
        QMetaObject::invokeMethod(this, [this, failure, why] { finish(Outcome::Refused, failure, why); },
                                  Qt::QueuedConnection);
        return;
    }
    accessdb::ChildLimits limits;
    // 0 must stay 0, or "no limit" would turn into 1024 MB. With the default the sum is 2048 MB,
    // that is 2147483648 bytes.
    limits.memoryBytes = m_memoryLimit > 0 ? (m_memoryLimit + kConverterMemory) << 20 : 0;
    limits.ownGroup = true; // the reader it starts goes with it
    accessdb::setChildLimits(m_process, limits);
    // With the default limit this is (30 + 15) * 1000 = 45000 ms without output.
    m_idle.start((m_timeLimit + kConverterGrace) * 1000);
    // The report is named explicitly because the converter's default would follow NEW, which here
    // is the temporary name. The last two arguments are OLD and NEW, in that order.
    m_process.start(m_program, {QStringLiteral("--progress"), QStringLiteral("--report"), m_reportPath,
                                QStringLiteral("--time-limit"), QString::number(m_timeLimit),
                                QStringLiteral("--memory-limit"), QString::number(m_memoryLimit), path, m_converting});
}

void AccessConversion::cancel()
{
    if (!m_running || m_process.state() == QProcess::NotRunning)
        return;
    // Set before the kill: childEnded() sees a killed child as crashed and looks at this flag
    // first.
    m_cancelled = true;
    accessdb::killChild(m_process, true);
}

void AccessConversion::abandon()
{
    if (!m_running)
        return;
    if (m_process.state() != QProcess::NotRunning) {
        m_cancelled = true;
        // Cut off before the kill, so that childEnded() does not run and report an end. The wait,
        // at most 5 seconds, lets the child go before its files are removed.
        disconnect(&m_process, nullptr, this, nullptr);
        accessdb::killChild(m_process, true);
        m_process.waitForFinished(5000);
    }
    removeOutput();
    // A placeConverted() still queued finds this false and returns, so nothing is renamed after an
    // abandon. No finished() is emitted; offerAccessConversion() notices that from its own
    // `ended`.
    m_running = false;
}

void AccessConversion::readOutput()
{
    // Any output counts as a sign of life, not only "@progress" lines.
    m_idle.start((m_timeLimit + kConverterGrace) * 1000);
    m_pending += m_process.readAllStandardOutput();
    // Output arrives in pieces of any size, so only whole lines are taken: "@progress 5" waits in
    // m_pending until " 100" and its line break arrive. Several lines in one piece are handled in
    // one call.
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.startsWith("@progress ")) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3)
                Q_EMIT progress(parts.at(1).toLongLong(), parts.at(2).toLongLong());
        } else if (line.startsWith("@failed ")) {
            // "@failed " is 8 characters long, so the search for the next space starts after it.
            // In "@failed NAME some text" it is found at 12: the name is the 4 characters from 8,
            // the reason what follows 13. Without a second space the rest of the line is the name
            // and the reason is empty.
            const qsizetype space = line.indexOf(' ', 8);
            m_failure = accessdb::failureFromName(QString::fromUtf8(line.mid(8, space < 0 ? -1 : space - 8)));
            m_childReason = space < 0 ? QString() : QUrl::fromPercentEncoding(line.mid(space + 1));
        } else if (line.startsWith("@empty ")) {
            // The converter joined the names with ", " and its escaping leaves commas and spaces
            // alone, so the same separator takes them apart.
            m_emptyColumns = QUrl::fromPercentEncoding(line.mid(7)).split(QStringLiteral(", "), Qt::SkipEmptyParts);
        } else if (line.startsWith("@done ")) {
            const QList<QByteArray> parts = line.split(' ');
            // At least 4, not exactly 5: the report path at the end may hold spaces and split into
            // several parts. The path is not read from here, as this side chose it.
            if (parts.size() >= 4)
                m_rejected = parts.at(3).toLongLong();
            m_failure = Failure::None;
        } else {
            m_log.append(line + '\n');
        }
    }
    // A line without its end is kept, within reason.
    if (m_pending.size() > 64 * 1024)
        m_pending.clear();
}

void AccessConversion::childFailed(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return; // the end comes through finished()
    // QProcess emits no finished() for a program that never started, so this is where that case
    // comes to its end.
    finish(Outcome::Refused, Failure::ReaderMissing,
           QStringLiteral("%1: %2").arg(shown(m_program), m_process.errorString()));
}

void AccessConversion::childEnded(int code, QProcess::ExitStatus status)
{
    m_idle.stop();
    // Fetches what is still unread, since the "@done" or "@failed" line comes last and its values
    // are needed below.
    readOutput();
    // The order of the tests matters. A child killed by cancel() or by the idle timer also ends as
    // CrashExit, so both flags are looked at before the status; if both are set, the cancel wins.
    if (m_cancelled) {
        finish(Outcome::Cancelled, Failure::Cancelled, {});
        return;
    }
    if (m_timedOut) {
        finish(Outcome::Refused, Failure::ReaderTimedOut,
               QStringLiteral("the conversion made no progress for %1 s and was stopped").arg(m_timeLimit + kConverterGrace));
        return;
    }
    if (status == QProcess::CrashExit) {
        finish(Outcome::Refused, Failure::ReaderCrashed,
               QStringLiteral("cityinfo-import stopped with %1").arg(accessdb::signalText(code)));
        return;
    }
    if (code != 0) {
        // A child that failed without a "@failed" line leaves m_failure at None, which is reported
        // as Write, with the exit status in place of the reason.
        finish(Outcome::Refused, m_failure == Failure::None ? Failure::Write : m_failure,
               m_childReason.isEmpty() ? QStringLiteral("cityinfo-import ended with status %1").arg(code) : m_childReason);
        return;
    }
    // oldFileChanged() has already called finish() when it returns true, so there is only the
    // return left. The check here saves copying data that could not be put in place.
    if (oldFileChanged())
        return;
    keepConvertedCopy();
}

// The old file must still be the one converted, as it was.
bool AccessConversion::oldFileChanged()
{
    const QFileInfo now(m_path);
    // Identity catches another file put under the same name, even one with equal size and time;
    // size and time catch a change within the same file.
    if (platform::fileIdentity(m_path) == m_identity && now.size() == m_size && now.lastModified() == m_modified)
        return false;
    finish(Outcome::Refused, Failure::Busy,
           QStringLiteral("%1 was changed or replaced while it was converted").arg(shown(m_path)));
    return true;
}

// The converted data joins the copies of the database (db/Backup.h) before
// it takes the file's name, on a database thread of its own: a clerk can
// put the data back as it came from the Access file, which is kept beside
// as well.
void AccessConversion::keepConvertedCopy()
{
    m_copying = new db::Database(this);
    db::Target converted;
    converted.path = m_converting;
    m_copying->open(converted, this, [this](const db::Opened &opened) {
        if (!opened.ok()) {
            copyEnded(false, opened.why);
            return;
        }
        struct Kept
        {
            bool ok = false;
            QString why;
        };
        // The name is the one the old file will have after the swap; at this moment it still has
        // its own.
        const QString reason = QStringLiteral("由 Access 文件转换 (原文件 %1)").arg(QFileInfo(m_keptAs).fileName());
        // The first function gets the session and works on the database's thread, so it takes its
        // values by copy and touches no member of this object. The second receives the result and
        // goes on with copyEnded().
        m_copying->run<Kept>(
            this,
            [reason, path = m_path](db::Session &s) {
                Kept k;
                db::BackupCopy copy;
                k.ok = db::keepBackup(s, reason, &copy, &k.why, path);
                return k;
            },
            [this](Kept k) { copyEnded(k.ok, k.why); });
    });
}

void AccessConversion::copyEnded(bool ok, const QString &why)
{
    // Its connection on the converted file is closed before the file is
    // renamed; the answer comes from the database, which goes after it.
    db::Database *copying = std::exchange(m_copying, nullptr);
    // Connected before deleteLater(), and queued: destroyed() is emitted from the QObject
    // destructor, after the one of Database has run, so placeConverted() starts once the object is
    // gone. `why` is captured by copy because the caller's string will not live that long.
    connect(copying, &QObject::destroyed, this, [this, ok, why] { placeConverted(ok, why); }, Qt::QueuedConnection);
    copying->deleteLater();
}

void AccessConversion::placeConverted(bool copied, const QString &why)
{
    if (!m_running)
        return; // abandoned meanwhile
    if (!copied) {
        finish(Outcome::Refused, accessdb::writeFailure(QFileInfo(m_path).absolutePath(), 0), why);
        return;
    }
    // Checked a second time because opening and copying took time, in which the old file could
    // have been changed.
    if (oldFileChanged())
        return;
    // The new one takes its name and the old one is kept beside.
    QString failure;
    if (!accessdb::replaceKeeping(m_path, m_converting, m_keptAs, &failure)) {
        finish(Outcome::Refused, accessdb::writeFailure(QFileInfo(m_path).absolutePath(), 0), failure);
        return;
    }
    finish(Outcome::Converted, Failure::None, {});
}

// What this run made, and what the converter it ran left when it was
// stopped; the report name was free when the run began.
void AccessConversion::removeOutput()
{
    Failure ignored = Failure::None;
    QString why;
    // Both results are ignored, so that a failed clean-up does not replace the outcome being
    // reported. Two names are cleaned because the converter writes its own output aside from
    // m_converting.
    accessdb::removeLeftovers(m_converting, &ignored, &why);
    accessdb::removeLeftovers(m_path, &ignored, &why);
    QFile::remove(m_reportPath);
}

void AccessConversion::finish(Outcome outcome, Failure failure, const QString &detail)
{
    // Several paths lead here; the first one decides and later calls do nothing, so finished() is
    // emitted at most once.
    if (m_done)
        return;
    m_done = true;
    m_failure = failure;
    // After a success the report stays, since the user may be pointed to it. Otherwise the output
    // is removed before the signal, so a receiver finds it already cleaned up.
    if (outcome != Outcome::Converted)
        removeOutput();
    m_running = false;
    const QString reason =
        outcome == Outcome::Converted ? QString() : conversionFailureText(failure, detail, m_timeLimit, m_memoryLimit);
    Q_EMIT finished(outcome, reason);
}

ConversionProgress::ConversionProgress(AccessConversion *conversion, const QString &path, QWidget *parent)
    : QDialog(parent), m_conversion(conversion)
{
    setObjectName(QStringLiteral("ConversionProgress"));
    setWindowTitle(platform::appTitle());
    setModal(true);
    m_text = new QLabel(QStringLiteral("正在转换数据库 %1 …").arg(shown(path)), this);
    m_text->setWordWrap(true);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0); // until the first rows are counted
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    // The button uses the same slot as Escape and the close box, so all three ask for a cancel in
    // the same way.
    connect(m_cancel, &QPushButton::clicked, this, &ConversionProgress::reject);
    connect(conversion, &AccessConversion::progress, this, [this](qint64 done, qint64 total) {
        // A total of 0 would be divided by below; the bar stays in its busy state instead.
        if (total <= 0)
            return;
        m_bar->setRange(0, 1000);
        // The bar counts in thousandths because the row counts are 64-bit and its values are int:
        // 250 of 2000 rows give 125. The cap holds if more rows are done than were counted.
        m_bar->setValue(int(qMin<qint64>(1000, done * 1000 / total)));
    });
    connect(conversion, &AccessConversion::finished, this, [this] {
        m_finished = true;
        // Accepted for every outcome: the result is carried by the conversion's own signal, not by
        // the dialog's code.
        done(QDialog::Accepted);
    });
}

void ConversionProgress::reject()
{
    // Only the end of the conversion closes the dialog: a cancel asks for it.
    if (m_finished || !m_conversion || !m_conversion->isRunning()) {
        QDialog::reject();
        return;
    }
    // The dialog stays open with this text until finished() arrives, because the child's end and
    // the clean-up are still to come.
    m_text->setText(QStringLiteral("正在取消…"));
    m_cancel->setEnabled(false);
    m_conversion->cancel();
}

bool offerAccessConversion(const QString &path)
{
    const accessdb::Header header = accessdb::readHeader(path);
    if (header.format == accessdb::Format::NotAccess || header.format == accessdb::Format::CompoundFile)
        return false;
    // Only for the question: start() looks for a free name again, so the final one can differ if
    // this one is taken while the question is open.
    const QString keptAs = accessdb::freeName(path + QStringLiteral(".access"));
    // Both names are filled in by one arg() call, so a path that itself contains "%2" is not
    // mistaken for a place to fill.
    const int answer = platform::MsgBox(
        QStringLiteral("数据库文件 %1 是旧的 Access 格式, 本程序不能直接打开。\n\n"
                       "是否把它转换为本程序的数据库? 原文件改名为 %2 保留, 转换后的数据库使用原来的文件名。")
            .arg(shown(path), QFileInfo(keptAs).fileName()),
        platform::vbYesNo | platform::vbQuestion);
    if (answer != platform::vbYes)
        return false;

    // Declared before the dialog and so destroyed after it.
    AccessConversion conversion;
    AccessConversion::Outcome outcome = AccessConversion::Outcome::Cancelled;
    QString reason;
    bool ended = false;
    // Connected before start(), and it writes to the locals by reference; `ended` is what tells a
    // reported end from a dialog that closed early.
    QObject::connect(&conversion, &AccessConversion::finished, &conversion,
                     [&](AccessConversion::Outcome o, const QString &r) {
                         outcome = o;
                         reason = r;
                         ended = true;
                     });
    ConversionProgress dialog(&conversion, path);
    conversion.start(path);
    platform::prompter().runDialog(&dialog, nullptr);
    if (!ended) {
        // The dialog was closed without the conversion's end (the program is
        // ending): stop it here.
        conversion.abandon();
        reason = conversionFailureText(accessdb::Failure::Cancelled, {}, 0, 0);
    }
    const QByteArray log = conversion.log();
    if (!log.isEmpty())
        std::fprintf(stderr, "cityinfo: the conversion printed:\n%s", log.constData());
    if (!ended || outcome != AccessConversion::Outcome::Converted) {
        std::fprintf(stderr, "cityinfo: %s\n", qPrintable(reason));
        // A cancel is the user's own wish, so it gets the milder icon although damageFamily()
        // includes it.
        const bool damaged = damageFamily(conversion.failure()) && conversion.failure() != accessdb::Failure::Cancelled;
        platform::MsgBox(reason, damaged ? platform::vbCritical : platform::vbExclamation);
        return false;
    }
    // A converted database can still come with rejected rows or empty columns. Both notes go into
    // one message, and the result is true all the same.
    QStringList told;
    if (conversion.rejected() > 0) {
        told << QStringLiteral("有 %1 行数据无法存入新数据库, 已全部列在 %2 中。")
                    .arg(conversion.rejected())
                    .arg(shown(conversion.reportPath()));
    }
    if (!conversion.emptyColumns().isEmpty()) {
        told << QStringLiteral("旧数据库中没有这些数据列, 转换后为空: %1。")
                    .arg(conversion.emptyColumns().join(QStringLiteral("、")));
    }
    if (!told.isEmpty())
        platform::MsgBox(QStringLiteral("数据库已转换, 但") + told.join(QStringLiteral("\n")), platform::vbExclamation);
    return true;
}

} // namespace app
