// view-bench: times the viewer from a command or a key to its picture painted.
//
//   view-bench FILE [--runs N]
//   view-bench --browse DIR [--pause MS] [--no-ahead]
//
// The first form builds the catalogue of FILE's directory (untimed) and selects FILE's item;
// each run hides the viewer, calls ViewButtonClick and lets the offscreen platform show and
// paint the window until the picture has been painted. The last line is meant for scripts:
//   view seconds=S min_seconds=M runs=N peak_rss_mb=R
// with S the median of the runs.
//
// The second builds the catalogue of DIR for the kind most of its files are (untimed), views its
// first item, and then presses the next key in the viewer once for every other item, each time
// as soon as the picture before has been painted (or MS milliseconds after, as a user looking
// at each would), timing each from the key to its picture painted. --no-ahead reads each
// picture in its turn instead of decoding the next ones ahead (the catalogue's decode threads
// set to none once it is built). The last line:
//   browse images=N median_ms=M p95_ms=P peak_rss_mb=R
// with N the pictures stepped to.
#include "bench/bench_program.h"
#include "imaging/multi_image.h"
#include "platform/list_view.h"
#include "view_print/picture_view.h"
#include "view_print/viewer_window.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Notes that the widget it watches has been painted, once the paint is over.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            static_cast<QWidget*>(watched)->removeEventFilter(this);
            QCoreApplication::sendEvent(watched, e);  // the paint itself, timed with the rest
            watched->installEventFilter(this);
            painted = true;
            return true;
        }
        return false;
    }
};

int usage()
{
    std::fprintf(stderr, "usage: view-bench FILE [--runs N]\n       view-bench --browse DIR [--pause MS] [--no-ahead]\n");
    return 1;
}

// The value below which the given share of the sorted times lie (nearest rank).
double percentile(const std::vector<double>& sorted, double share)
{
    const std::size_t rank = std::size_t(std::ceil(share * double(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

int browse(int argc, char** argv)
{
    int pauseMs = 0;
    bool ahead = true;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pause") == 0 && i + 1 < argc)
            pauseMs = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--no-ahead") == 0)
            ahead = false;
        else
            return usage();
    }
    const QFileInfo dir(QString::fromLocal8Bit(argv[2]));
    if (!dir.isDir()) {
        std::fprintf(stderr, "view-bench: %s is not a folder\n", argv[2]);
        return 1;
    }
    bench::Program program(argc, argv, "view-bench", dir.absoluteFilePath());
    TForm1& form = program.form();
    const KindInfo* kind = bench::kindOfFolder(dir.absoluteFilePath());
    form.selectKind(kind->kind);
    form.UpdateListbox();
    const int count = form.ListView1->itemCount();
    if (count < 2) {
        std::fprintf(stderr, "view-bench: %s holds fewer than two files of its kind\n", argv[2]);
        return 1;
    }
    if (!ahead)
        form.catalogue().decodeThreads = -1;
    form.show();
    QCoreApplication::processEvents();
    form.ListView1->item(0)->setSelected(true);

    PaintWatch watch;
    OKBottomDlg->canvas()->installEventFilter(&watch);
    auto waitForPaint = [&] {
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    form.ViewButtonClick();
    waitForPaint();

    std::vector<double> times;
    QString last = OKBottomDlg->windowTitle();
    for (int i = 1; i < count; ++i) {
        if (pauseMs > 0) {
            QElapsedTimer looking;
            looking.start();
            while (looking.elapsed() < pauseMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        watch.painted = false;
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent next(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(OKBottomDlg, &next);
        waitForPaint();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (OKBottomDlg->windowTitle() == last) {
            std::fprintf(stderr, "view-bench: the key at %s showed no next picture\n", qPrintable(last));
            return 1;
        }
        last = OKBottomDlg->windowTitle();
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("kind=%s pictures=%d picture=%dx%d shown=%dx%d zoom=%.3f first_ms=%.1f max_ms=%.1f pause_ms=%d ahead=%s\n",
                kind->extension, count, OKBottomDlg->PMultiImage1->width(), OKBottomDlg->PMultiImage1->height(),
                OKBottomDlg->canvas()->width(), OKBottomDlg->canvas()->height(), OKBottomDlg->zoom(), times.front(),
                sorted.back(), pauseMs, ahead ? "yes" : "no");
    std::printf("browse images=%d median_ms=%.1f p95_ms=%.1f peak_rss_mb=%.1f\n", int(times.size()),
                percentile(sorted, 0.5), percentile(sorted, 0.95), bench::peakRssMb());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--browse") == 0)
        return browse(argc, argv);
    if (argc < 2 || argv[1][0] == '-')
        return usage();
    int runs = 5;
    if (argc == 4 && std::strcmp(argv[2], "--runs") == 0)
        runs = std::max(1, std::atoi(argv[3]));
    const QFileInfo file(QString::fromLocal8Bit(argv[1]));
    const KindInfo* kind = bench::findKind(file.suffix().toLower().toLatin1().constData());
    if (!file.isFile() || !kind) {
        std::fprintf(stderr, "view-bench: %s is not a picture file of the eight kinds\n", argv[1]);
        return 1;
    }

    bench::Program program(argc, argv, "view-bench", file.absolutePath());
    TForm1& form = program.form();
    form.selectKind(kind->kind);
    form.UpdateListbox();
    for (int i = 0; i < form.ListView1->itemCount(); ++i)
        if (form.ListView1->caption(i) == file.fileName())
            form.ListView1->item(i)->setSelected(true);
    if (form.ListView1->selCount() != 1) {
        std::fprintf(stderr, "view-bench: %s is not in the catalogue\n", argv[1]);
        return 1;
    }
    form.show();
    QCoreApplication::processEvents();

    PaintWatch watch;
    OKBottomDlg->canvas()->installEventFilter(&watch);
    std::vector<double> times, loads;
    for (int r = 0; r < runs; ++r) {
        OKBottomDlg->hide();
        QCoreApplication::processEvents();
        watch.painted = false;
        const auto start = std::chrono::steady_clock::now();
        form.ViewButtonClick();
        loads.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::sort(loads.begin(), loads.end());
    std::printf("picture=%dx%d window=%dx%d load_seconds=%.4f (median; the rest is showing and painting)\n",
                OKBottomDlg->PMultiImage1->width(), OKBottomDlg->PMultiImage1->height(),
                OKBottomDlg->frameGeometry().width(), OKBottomDlg->frameGeometry().height(), loads[loads.size() / 2]);
    std::printf("view seconds=%.4f min_seconds=%.4f runs=%d peak_rss_mb=%.1f\n", times[times.size() / 2], times.front(),
                runs, bench::peakRssMb());
    return 0;
}
