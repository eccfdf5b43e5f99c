// view-bench: times the view command from the click to the viewer's picture painted.
//
//   view-bench FILE [--runs N]
//
// The catalogue of FILE's directory is built first (untimed) and FILE's item selected; each
// run hides the viewer, calls ViewButtonClick and lets the offscreen platform show and paint
// the window until the component's paint has run. The last line is meant for scripts:
//   view seconds=S min_seconds=M runs=N peak_rss_mb=R
// with S the median of the runs.
#include "bench/bench_program.h"
#include "imaging/multi_image.h"
#include "platform/list_view.h"
#include "view_print/viewer_window.h"

#include <QEvent>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: view-bench FILE [--runs N]\n");
        return 1;
    }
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
    OKBottomDlg->PMultiImage1->installEventFilter(&watch);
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
