/*
 * Brings the program up offscreen for a benchmark and supplies the argument parsing and measuring
 * helpers used around it. The Program constructor depends on its order: environment first, then
 * the answering modal and the temporary settings, and only then the main window and the windows
 * built on its catalogue. From then on, dialogs that go through the modal seam end in
 * AnsweringModal, which replies from a script or with a default. The time and memory figures are
 * process-wide, so work on other threads counts too.
 */
#include "bench/bench_program.h"

#include "platform/application.h"
#include "platform/errors.h"
#include "platform/ini_file.h"
#include "platform/screen.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

// The count rises for every box, printed or not, so a caller can subtract an earlier reading to
// get the boxes of one run.
int AnsweringModal::messageBox(const platform::MessageBox& box)
{
    // The first few texts go to stderr so a run full of failures says why.
    if (++boxes <= 5)
        std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
    return platform::resultOf(box.defaultButton);
}

int AnsweringModal::showModal(platform::ModalForm& form)
{
    if (!formScript)
        return platform::mrCancel;
    form.beginModal();
    formScript(form);
    // A script that leaves no result counts as Cancel, so the caller never gets mrNone.
    return form.modalResult() != platform::mrNone ? form.modalResult() : platform::mrCancel;
}

bool AnsweringModal::selectDirectory(QString& dir, const platform::SelectDirectoryOptions&)
{
    return directoryScript && directoryScript(dir);
}

bool AnsweringModal::printDialog(QPrinter& printer)
{
    return printScript && printScript(printer);
}

bool AnsweringModal::printerSetupDialog(QPrinter& printer)
{
    return printScript && printScript(printer);
}

const KindInfo* findKind(const char* ext)
{
    // The comparison is case-sensitive, and alsoListed may be null, which strcmp must not be
    // given.
    for (const KindInfo& k : kinds())
        if (std::strcmp(k.extension, ext) == 0 || (k.alsoListed && std::strcmp(k.alsoListed, ext) == 0))
            return &k;
    return nullptr;
}

const KindInfo* kindOfFolder(const QString& dir)
{
    const KindInfo* best = findKind("jpg");
    qsizetype bestCount = 0;
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    for (const KindInfo& k : kinds()) {
        const QString suffix = QLatin1Char('.') + QLatin1String(k.extension);
        qsizetype count = 0;
        for (const QString& name : names)
            if (name.endsWith(suffix, Qt::CaseInsensitive))
                ++count;
        // Strictly greater, so on a tie the kind earlier in kinds() stays, and a folder without
        // matches keeps jpg.
        if (count > bestCount) {
            best = &k;
            bestCount = count;
        }
    }
    return best;
}

bool parseThumbSize(const char* text, int& width, int& height)
{
    char x = 0;
    char rest = 0;
    // Exactly three conversions are wanted: "40x30" gives 3, "40" gives 1 and "40x30a" gives 4.
    // width and height may be overwritten even when the result is false.
    if (std::sscanf(text, "%d%c%d%c", &width, &x, &height, &rest) != 3 || (x != 'x' && x != 'X'))
        return false;
    return width >= 20 && width <= 150 && height >= 20 && height <= 150;
}

bool parseThreadCount(const char* text, int& threads)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // Rejects empty text, trailing characters and values out of range before the narrowing to int;
    // threads is then left as it was.
    if (end == text || *end != 0 || n < -1 || n > 1024)
        return false;
    threads = int(n);
    return true;
}

double cpuSeconds()
{
    // User and system time of all threads together, so with several workers it can exceed the
    // wall-clock time.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

Timing timeOf(const std::function<void()>& work)
{
    // The CPU readings lie outside the two clock readings, so their own cost stays out of the wall
    // time.
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(), cpuSeconds() - cpuBefore};
}

double peakRssMb()
{
    // A high-water mark for the whole life of the process: it never falls, and includes the
    // set-up.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

Program::Program(int& argc, char** argv, const char* benchName, const QString& browseDir,
                 int thumbWidth, int thumbHeight)
{
    auto fail = [benchName](const QString& why) {
        std::fprintf(stderr, "%s: %s\n", benchName, qPrintable(why));
        std::exit(1);
    };
    // Must precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    auto answering = std::make_unique<AnsweringModal>();
    // Borrowed pointer, taken before the next line moves ownership away and leaves answering
    // empty.
    modal_ = answering.get();
    platform::setModal(std::move(answering));

    if (!settings_.isValid() || !cache_.isValid())
        fail(QStringLiteral("cannot make a temporary settings or cache folder"));
    // Read by each catalogue build: the user's own thumbnails are neither used nor added to.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path()));
    platform::setSettingsFolder(settings_.path());
    try {
        platform::IniFile ini(QStringLiteral("Pictavo.Ini"));
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("ThumbSizew"), thumbWidth);
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("ThumbSizeh"), thumbHeight);
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
    // With no saved directory the main window browses the current one.
    if (::chdir(QFile::encodeName(browseDir).constData()) != 0)
        fail(QStringLiteral("cannot enter %1: %2").arg(browseDir, QString::fromLocal8Bit(std::strerror(errno))));

    platform::Application& app = platform::app();
    app.Initialize();
    app.setTitle(QStringLiteral("Pictavo"));
    app.setHelpFile(QStringLiteral("pictavo.hlp"));

    form1_ = std::make_unique<TForm1>();
    // If construction throws, windows_ stays null, which the test below turns into a message and
    // an exit.
    platform::guarded([&] { windows_ = std::make_unique<ProgramWindows>(form1_->catalogue()); });
    if (!windows_)
        fail(QStringLiteral("the program's windows could not be made"));
    // The first activation would build a catalogue of its own; a benchmark times its own.
    form1_->FirstActivation = false;
}

Program::~Program()
{
    // Reverse order of making: the windows were built on the catalogue of form1_, and the modal
    // stays installed until both are gone. application_ outlives them as a member.
    windows_.reset();
    form1_.reset();
    platform::setModal(nullptr);
}

} // namespace bench
