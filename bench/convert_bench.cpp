// convert-bench: times one Convert command over every file of a directory's kind.
//
//   convert-bench DIR --to bmp|gif|jpeg|pcx|png|tiff --dir OUT [--kind EXT] [--threads N]
//
// The catalogue of DIR is built first (untimed), every item is selected, and Convert1Click
// runs with its dialog answered as a user would: the target checked, OUT typed, OK. OUT is
// made when missing. The last line of output is meant for scripts:
//   convert files=N seconds=S files_per_s=F peak_rss_mb=M [boxes=N]
#include "bench/bench_program.h"
#include "convert/convert_dialog.h"
#include "platform/listview.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "convert-bench: %s\n"
                 "usage: convert-bench DIR --to bmp|gif|jpeg|pcx|png|tiff --dir OUT [--kind EXT] [--threads N]\n"
                 "  --to       the target kind\n"
                 "  --dir      where the converted files go (made when missing)\n"
                 "  --kind     the kind browsed (default: the kind with most files in DIR)\n"
                 "  --threads  worker threads: 0 one per core (the program's own), -1 none\n",
                 problem.c_str());
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    QString dir, out;
    const TForm6::Target* target = nullptr;
    const TForm1::KindRow* kind = nullptr;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--to") {
            const char* v = value();
            for (const TForm6::Target& t : TForm6::targets())
                if (std::strcmp(t.tag, v) == 0)
                    target = &t;
            if (!target)
                usage(std::string("unknown target '") + v + "'");
        } else if (a == "--dir") {
            out = QFileInfo(QString::fromLocal8Bit(value())).absoluteFilePath();
        } else if (a == "--kind") {
            if (!(kind = bench::findKind(value())))
                usage("unknown kind");
        } else if (a == "--threads") {
            char* end = nullptr;
            const char* v = value();
            threads = int(std::strtol(v, &end, 10));
            if (end == v || *end != 0 || threads < -1)
                usage("bad thread count");
        } else if (a[0] != '-' && dir.isEmpty()) {
            dir = QString::fromLocal8Bit(argv[i]);
        } else {
            usage("unknown argument '" + a + "'");
        }
    }
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        usage("no directory given");
    if (!target || out.isEmpty())
        usage("--to and --dir are needed");
    if (!QDir().mkpath(out))
        usage("cannot make " + out.toStdString());
    if (!kind)
        kind = bench::kindOfFolder(dir);

    bench::Program program(argc, argv, "convert-bench", dir);
    TForm1& form = program.form();
    form.decodeThreads = threads;
    form.selectKind(kind->kind);
    form.UpdateListbox();
    form.ListView1->selectAll();
    program.modal().formScript = [&](platform::ModalForm& f) {
        auto& dialog = static_cast<TForm6&>(f);
        (dialog.*target->radio)->setChecked(true);
        dialog.Edit1->setText(out);
        dialog.BitBtn2->click();
    };
    const int boxesBefore = program.modal().boxes;

    const double cpuBefore = bench::cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    form.Convert1Click();
    const auto end = std::chrono::steady_clock::now();
    const double cpu = bench::cpuSeconds() - cpuBefore;

    const int files = form.ListView1->selCount();
    const int boxes = program.modal().boxes - boxesBefore;
    const double seconds = std::chrono::duration<double>(end - start).count();
    std::printf("kind=%s to=%s threads=%d cpu_s=%.3f\n", kind->extension, target->tag, threads, cpu);
    std::printf("convert files=%d seconds=%.3f files_per_s=%.2f peak_rss_mb=%.1f", files, seconds,
                seconds > 0 ? files / seconds : 0.0, bench::peakRssMb());
    if (boxes > 0)
        std::printf(" boxes=%d", boxes);
    std::printf("\n");
    return 0;
}
