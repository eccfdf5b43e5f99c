// catalogue-bench: times one catalogue build of a directory with the real main window.
//
//   catalogue-bench DIR [--kind bmp|gif|ico|jpg|pcx|png|tif|wmf] [--size WxH] [--warm]
//                       [--threads N] [--dump FILE.png]
//
// The windows are made as the program makes them, on the offscreen platform, with the settings
// in a fresh temporary folder so the user's own settings are neither read nor touched. The
// last line of output is meant for scripts:
//   catalogue files=N seconds=S files_per_s=F peak_rss_mb=M [boxes=N]
#include "bench/bench_program.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "platform/listview.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using Kind = TForm1::KindRow;
using bench::findKind;

struct Options {
    QString dir;
    const Kind* kind = nullptr;
    int width = 40;
    int height = 40;
    bool warm = false;
    std::optional<int> threads;
    QString dump;
};

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "catalogue-bench: %s\n"
                 "usage: catalogue-bench DIR [--kind bmp|gif|ico|jpg|pcx|png|tif|wmf] [--size WxH] [--warm]\n"
                 "                       [--threads N] [--dump FILE.png]\n"
                 "  --kind     the image kind (default: the kind with most files in DIR)\n"
                 "  --size     thumbnail size, 20 to 150 each way (default 40x40)\n"
                 "  --warm     build once untimed first, so the files are in the page cache\n"
                 "  --threads  decoding threads: 0 one per core (the program's own), -1 none\n"
                 "  --dump     write the thumbnails as one contact sheet, to check the work\n",
                 problem.c_str());
    std::exit(1);
}

Options parseArguments(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--kind") {
            const char* v = value();
            o.kind = findKind(v);
            if (!o.kind)
                usage(std::string("unknown kind '") + v + "'");
        } else if (a == "--size") {
            const char* v = value();
            if (!bench::parseThumbSize(v, o.width, o.height))
                usage(std::string("bad size '") + v + "' (WxH, each 20 to 150)");
        } else if (a == "--warm") {
            o.warm = true;
        } else if (a == "--threads") {
            const char* v = value();
            int n = 0;
            if (!bench::parseThreadCount(v, n))
                usage(std::string("bad thread count '") + v + "' (-1 to 1024)");
            o.threads = n;
        } else if (a == "--dump") {
            o.dump = QFileInfo(QString::fromLocal8Bit(value())).absoluteFilePath();
        } else if (a == "-h" || a == "--help") {
            usage("times one catalogue build of DIR");
        } else if (!a.empty() && a[0] == '-') {
            usage("unknown option '" + a + "'");
        } else if (o.dir.isEmpty()) {
            o.dir = QString::fromLocal8Bit(argv[i]);
        } else {
            usage("more than one directory given");
        }
    }
    if (o.dir.isEmpty())
        usage("no directory given");
    if (!QFileInfo(o.dir).isDir())
        usage("'" + o.dir.toStdString() + "' is not a directory");
    return o;
}

// All thumbnails side by side on white, in image-list order, ten to a row.
bool writeContactSheet(const platform::ImageList& list, const QString& path)
{
    const int perRow = 10;
    const int cell = std::max(list.width(), list.height()) + 4;
    const int rows = std::max(1, (list.count() + perRow - 1) / perRow);
    QImage sheet(perRow * cell, rows * cell, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int i = 0; i < list.count(); ++i)
        p.drawImage(QPoint((i % perRow) * cell + 2, (i / perRow) * cell + 2), list.image(i));
    p.end();
    return sheet.save(path, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    // Arguments first, so a bad one fails before any window system is touched.
    Options options = parseArguments(argc, argv);
    if (!options.kind)
        options.kind = bench::kindOfFolder(options.dir);

    bench::Program program(argc, argv, "catalogue-bench", options.dir, options.width, options.height);
    bench::AnsweringModal* modal = &program.modal();
    platform::Application& app = platform::app();
    TForm1& form = program.form();

    if (options.threads)
        form.decodeThreads = *options.threads;
    form.selectKind(options.kind->kind);
    form.show();
    app.ProcessMessages();
    // Should start-up ever build on its own again, the timed build would read warm files.
    if (form.ListView1->itemCount() > 0)
        std::fprintf(stderr, "catalogue-bench: a catalogue was built at start-up, before the timed build\n");

    if (options.warm)
        form.UpdateListbox();
    const int boxesBefore = modal->boxes;

    const double cpuBefore = bench::cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    form.UpdateListbox();
    const auto end = std::chrono::steady_clock::now();
    const double cpu = bench::cpuSeconds() - cpuBefore;

    const int files = form.ListView1->itemCount();
    const int boxes = modal->boxes - boxesBefore;
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double rate = seconds > 0 ? files / seconds : 0.0;
    if (!options.dump.isEmpty() && !writeContactSheet(*form.ImageList1, options.dump))
        std::fprintf(stderr, "catalogue-bench: cannot write %s\n", qPrintable(options.dump));
    // Detail for people; scripts read the last line only.
    std::printf("kind=%s size=%dx%d warm=%s threads=%d cpu_s=%.3f\n", options.kind->extension, form.ImageList1->width(),
                form.ImageList1->height(), options.warm ? "yes" : "no", form.decodeThreads, cpu);
    std::printf("catalogue files=%d seconds=%.3f files_per_s=%.1f peak_rss_mb=%.1f", files, seconds,
                rate, bench::peakRssMb());
    if (boxes > 0)
        std::printf(" boxes=%d", boxes);
    std::printf("\n");
    std::fflush(stdout);

    return 0;
}
