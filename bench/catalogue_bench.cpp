// catalogue-bench: times one catalogue build of a directory with the real main window.
//
//   catalogue-bench DIR [--kind bmp|gif|ico|jpg|pcx|png|tif|wmf] [--size WxH] [--warm]
//                       [--cache off|cold|warm|disk] [--threads N] [--dump FILE.png]
//
// The windows are made as the program makes them, on the offscreen platform, with the settings
// and the thumbnail cache in fresh temporary folders so the user's own are neither read nor
// touched. The last line of output is meant for scripts:
//   catalogue files=N seconds=S files_per_s=F peak_rss_mb=M cache=MODE [boxes=N]
#include "bench/bench_program.h"
#include "catalogue/listfiles.h"
#include "catalogue/thumbnail_cache.h"
#include "platform/application.h"
#include "platform/directory_list_box.h"
#include "platform/image_list.h"
#include "platform/list_view.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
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

using Kind = KindInfo;
using bench::findKind;

struct Options {
    QString dir;
    const Kind* kind = nullptr;
    int width = 40;
    int height = 40;
    bool warm = false;
    std::string cache = "cold";
    std::optional<int> threads;
    QString dump;
};

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "catalogue-bench: %s\n"
                 "usage: catalogue-bench DIR [--kind bmp|gif|ico|jpg|pcx|png|tif|wmf] [--size WxH] [--warm]\n"
                 "                       [--cache off|cold|warm|disk] [--threads N] [--dump FILE.png]\n"
                 "  --kind     the image kind (default: the kind with most files in DIR)\n"
                 "  --size     thumbnail size, 20 to 150 each way (default 40x40)\n"
                 "  --warm     build once untimed first, so the files are in the page cache\n"
                 "  --cache    the thumbnail cache: off (none at all), cold (empty; the default),\n"
                 "             warm (filled by a first build of the run: a rebuild, as after a Delete),\n"
                 "             disk (filled by a first build, memory dropped: a second start);\n"
                 "             warm and disk imply --warm\n"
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
        } else if (a == "--cache") {
            o.cache = value();
            if (o.cache != "off" && o.cache != "cold" && o.cache != "warm" && o.cache != "disk")
                usage("bad cache mode '" + o.cache + "' (off, cold, warm or disk)");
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
    if (o.cache == "warm" || o.cache == "disk")
        o.warm = true;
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

// The files under folder and their bytes together.
std::pair<int, std::int64_t> folderContents(const QString& folder)
{
    int files = 0;
    std::int64_t bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
        bytes += it.fileInfo().size();
    }
    return {files, bytes};
}

// What a build costs without any thumbnail: the directory listed and one item added per file,
// each with a blank image, as the build adds them. Leaves the catalogue with those items.
double listAndAddItems(TForm1& form)
{
    const QString ext = QLatin1String(kindInfo(form.catalogue().currentKind()).extension);
    const auto start = std::chrono::steady_clock::now();
    form.ImageList1->Clear();
    form.ListView1->Clear();
    QStringList names;
    ListFiles(form.catalogue().browsingDirectory(), ext, names);
    form.ImageList1->reserve(int(names.size()));
    for (int i = 0; i < int(names.size()); ++i) {
        QImage blank(form.ImageList1->width(), form.ImageList1->height(), QImage::Format_RGB32);
        blank.fill(Qt::white);
        form.ImageList1->AddMasked(blank, Qt::white);
        form.ListView1->AddItem(names[i], i, -1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
        form.catalogue().decodeThreads = *options.threads;
    form.selectKind(options.kind->kind);
    form.show();
    app.ProcessMessages();
    // Should start-up ever build on its own again, the timed build would read warm files.
    if (form.ListView1->itemCount() > 0)
        std::fprintf(stderr, "catalogue-bench: a catalogue was built at start-up, before the timed build\n");

    if (options.cache == "off")
        form.catalogue().thumbnailCache.reset();
    if (options.warm) {
        form.UpdateListbox();
        if (form.catalogue().thumbnailCache)
            form.catalogue().thumbnailCache->finishWrites();
        // What the first build kept is dropped as far as the mode asks: a cold build starts from
        // nothing, a warm one from the disk only, as a second start of the program would.
        if (form.catalogue().thumbnailCache && options.cache != "warm")
            form.catalogue().thumbnailCache->forgetMemory();
        if (options.cache == "cold")
            QDir(program.thumbnailFolder()).removeRecursively();
    }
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
    const double peakRss = bench::peakRssMb();
    // The writes go on after the build, at low priority; they are not part of its time.
    const auto writesStart = std::chrono::steady_clock::now();
    if (form.catalogue().thumbnailCache)
        form.catalogue().thumbnailCache->finishWrites();
    const double writes = std::chrono::duration<double>(std::chrono::steady_clock::now() - writesStart).count();
    const auto [cacheFiles, cacheBytes] = folderContents(program.thumbnailFolder());
    const double listing = listAndAddItems(form);
    // Detail for people; scripts read the last line only.
    std::printf("kind=%s size=%dx%d warm=%s threads=%d cpu_s=%.3f\n", options.kind->extension, form.ImageList1->width(),
                form.ImageList1->height(), options.warm ? "yes" : "no", form.catalogue().decodeThreads, cpu);
    std::printf("cache=%s cache_files=%d cache_mb=%.1f cache_mb_per_1000_files=%.1f writes_after_s=%.3f "
                "list_and_items_s=%.3f\n",
                options.cache.c_str(), cacheFiles, double(cacheBytes) / 1e6,
                files > 0 ? double(cacheBytes) / 1e6 * 1000.0 / files : 0.0, writes, listing);
    std::printf("catalogue files=%d seconds=%.3f files_per_s=%.1f peak_rss_mb=%.1f cache=%s", files, seconds,
                rate, peakRss, options.cache.c_str());
    if (boxes > 0)
        std::printf(" boxes=%d", boxes);
    std::printf("\n");
    std::fflush(stdout);

    return 0;
}
