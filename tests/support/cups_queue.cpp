/*
 * Runs a private cupsd out of a scratch folder, with one raw queue whose backend script turns each
 * job into plain files. The constructor does all the work through start(): tools are found,
 * folders and configuration written, the daemon launched, its socket tried, and the queue added
 * last. Each failing step leaves its reason in unavailable_, and CUPS calls are redirected only
 * after full success. job() and jobOptions() never ask the daemon; they look at the files in
 * "out", and only job() waits, so it comes first.
 */
#include "support/cups_queue.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cups/cups.h>

#include <sys/stat.h>
#include <sys/un.h>

namespace testing_support {

namespace {

// The folders of the machine's CUPS that the daemon runs its helpers from.
const char* const kServerBins[] = {"/usr/lib/cups", "/usr/libexec/cups", "/usr/local/lib/cups"};

// The search path goes first; the sbin folders follow because an ordinary user's path often lacks
// them. Empty when neither has the tool.
QString findTool(const char* name)
{
    const QString found = QStandardPaths::findExecutable(QLatin1String(name));
    return found.isEmpty()
               ? QStandardPaths::findExecutable(QLatin1String(name), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
               : found;
}

// Compares UTF-8 bytes, not characters, as write() counts bytes. Empty permissions leave the
// file's default mode.
bool writeText(const QString& path, const QString& text, QFile::Permissions permissions = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) != text.toUtf8().size())
        return false;
    f.close();
    return !permissions || f.setPermissions(permissions);
}

// Keeps the job's file and options in the folder its device URI names; each file appears
// under its final name only once whole.
constexpr char kBackend[] = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Pictavo test capture"'; exit 0; fi
out=${DEVICE_URI#capture:}
printf '%s\n' "$5" > "$out/job-$1.options.part" && mv "$out/job-$1.options.part" "$out/job-$1.options" || exit 1
if [ $# -ge 6 ]; then cat "$6"; else cat; fi > "$out/job-$1.pdf.part" && mv "$out/job-$1.pdf.part" "$out/job-$1.pdf" || exit 1
exit 0
)";

} // namespace

CupsQueue::CupsQueue()
{
    if (!start()) {
        // start() can fail with the daemon already running, for instance when lpadmin is refused,
        // so it is stopped here.
        daemon_.kill();
        daemon_.waitForFinished(5000);
    } else {
        cupsSetServer(QFile::encodeName(dir_.filePath(QStringLiteral("cups.sock"))).constData());
    }
}

CupsQueue::~CupsQueue()
{
    // Undoes the redirection for the calling thread only, so destroy the object on the thread that
    // made it. The daemon is then stopped before the members go, as its files live in dir_.
    cupsSetServer(nullptr);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

bool CupsQueue::start()
{
    const QString cupsd = findTool("cupsd");
    const QString lpadmin = findTool("lpadmin");
    if (cupsd.isEmpty() || lpadmin.isEmpty()) {
        unavailable_ = QStringLiteral("cupsd or lpadmin is not installed (cups-daemon, cups-client)");
        return false;
    }
    QString serverBin;
    // No break: when several of the folders hold "daemon", the last in the list wins.
    for (const char* bin : kServerBins)
        if (QFileInfo::exists(QLatin1String(bin) + QStringLiteral("/daemon")))
            serverBin = QLatin1String(bin);
    if (serverBin.isEmpty()) {
        unavailable_ = QStringLiteral("the CUPS helper programs (ServerBin) are not found");
        return false;
    }
    if (!dir_.isValid()) {
        unavailable_ = QStringLiteral("no scratch folder for the daemon");
        return false;
    }
    const QString socket = dir_.filePath(QStringLiteral("cups.sock"));
    // Measured in encoded bytes, with one kept for the closing NUL: where sun_path holds 108, a
    // name of 107 passes and 108 is refused.
    if (std::size_t(QFile::encodeName(socket).size()) >= sizeof(sockaddr_un::sun_path)) {
        unavailable_ = QStringLiteral("the scratch folder's name is too long for a socket: ") + socket;
        return false;
    }

    QDir root(dir_.path());
    for (const char* sub : {"etc", "bin/backend", "cache", "state", "spool", "tmp", "log", "out"})
        root.mkpath(QLatin1String(sub));
    // The daemon's own helpers come from the machine, the backend from us.
    for (const char* sub : {"daemon", "filter", "cgi-bin", "monitor", "notifier", "driver"})
        QFile::link(serverBin + u'/' + QLatin1String(sub), root.filePath(QStringLiteral("bin/") + QLatin1String(sub)));
    // Mode 0700: a daemon running as root runs such a backend as root too, not as "lp", which
    // could not write into our folder.
    if (!writeText(root.filePath(QStringLiteral("bin/backend/capture")), QLatin1String(kBackend),
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        unavailable_ = QStringLiteral("the backend script cannot be written");
        return false;
    }
    const QString conf = root.filePath(QStringLiteral("etc/cupsd.conf"));
    const QString files = root.filePath(QStringLiteral("etc/cups-files.conf"));
    // The socket is the only thing listened on, so no port can clash with the machine's own CUPS.
    // The open policy lets lpadmin add the queue without a password.
    writeText(conf, QStringLiteral("Listen %1\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                   "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
                                   "</Policy>\n")
                        .arg(socket));
    const auto at = [&root](const char* sub) { return root.filePath(QLatin1String(sub)); };
    writeText(files, QStringLiteral("ServerRoot %1\nServerBin %2\nCacheDir %3\nStateDir %4\nRequestRoot %5\n"
                                    "TempDir %6\nAccessLog %7\nErrorLog %8\nPageLog %9\nSandboxing Relaxed\n")
                         .arg(at("etc"), at("bin"), at("cache"), at("state"), at("spool"), at("tmp"),
                              at("log/access_log"), at("log/error_log"), at("log/page_log")));

    const auto errorLog = [&] {
        QFile log(at("log/error_log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).trimmed().right(400) : QString();
    };
    daemon_.setProgram(cupsd);
    // "-f" keeps cupsd in the foreground; otherwise it would detach, and daemon_ would no longer
    // hold the process to stop.
    daemon_.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), conf, QStringLiteral("-s"), files});
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) {
        unavailable_ = QStringLiteral("cupsd does not start: ") + daemon_.errorString();
        return false;
    }
    const QByteArray socketName = QFile::encodeName(socket);
    bool listening = false;
    // A connection that succeeds is the proof of readiness; it is closed at once, having no other
    // use.
    for (QDeadlineTimer deadline(15000); !deadline.hasExpired() && daemon_.state() == QProcess::Running;) {
        if (http_t* http = httpConnect2(socketName.constData(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 1000,
                                        nullptr)) {
            httpClose(http);
            listening = true;
            break;
        }
        QThread::msleep(50);
    }
    if (!listening) {
        unavailable_ = QStringLiteral("cupsd does not listen: ") + QString::fromUtf8(daemon_.readAll()) + errorLog();
        return false;
    }

    QProcess add;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // lpadmin is a process of its own, which cupsSetServer() cannot reach; the variable goes into
    // its environment alone.
    environment.insert(QStringLiteral("CUPS_SERVER"), socket);
    add.setProcessEnvironment(environment);
    add.setProcessChannelMode(QProcess::MergedChannels);
    // "-E" must follow "-p": there it enables the queue and lets it accept jobs, while before it
    // would ask for encryption. The scheme "capture" selects the script of that name in
    // bin/backend, and the script strips it to get the folder: with capture:/tmp/x/out, job 1 ends
    // up as /tmp/x/out/job-1.pdf.
    add.start(lpadmin, {QStringLiteral("-p"), QLatin1String(kName), QStringLiteral("-E"), QStringLiteral("-v"),
                        QStringLiteral("capture:") + at("out"), QStringLiteral("-m"), QStringLiteral("raw")});
    if (!add.waitForFinished(30000) || add.exitStatus() != QProcess::NormalExit || add.exitCode() != 0) {
        unavailable_ = QStringLiteral("the daemon takes no queue: ") + QString::fromUtf8(add.readAll()) + errorLog();
        return false;
    }
    return true;
}

// Existence is enough, since the script renames the file into place once complete. Blocks the
// calling thread for up to 30 seconds, also when the queue never started.
QString CupsQueue::job(int n) const
{
    const QString file = dir_.filePath(QStringLiteral("out/job-%1.pdf").arg(n));
    for (QDeadlineTimer deadline(30000); !deadline.hasExpired();) {
        if (QFileInfo::exists(file))
            return file;
        QThread::msleep(50);
    }
    return {};
}

// Does not wait. The script writes the options before the document, so they are there once job(n)
// has returned a path; earlier, an empty result may only mean "not yet".
QString CupsQueue::jobOptions(int n) const
{
    QFile f(dir_.filePath(QStringLiteral("out/job-%1.options").arg(n)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

} // namespace testing_support
