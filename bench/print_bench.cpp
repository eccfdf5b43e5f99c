// print-bench: times Print Thumb of a directory's catalogue into a PDF file.
//
//   print-bench DIR [--kind bmp|gif|ico|jpg|pcx|png|tif|wmf] [--size WxH] [--threads N]
//                   [--out FILE.pdf]
//
// The windows are made as the program makes them (see bench_program.h), the catalogue of the
// kind is built untimed, then one PrintButtonClick is timed with the print dialog answered by
// the PDF printer on A4 paper without margins, at 300 dots per inch. Peak memory is that of the
// print alone: the high-water mark is reset after the catalogue build, and the resident size
// then (the catalogue's) is given beside it, with the growth the print adds to it. The last
// line is meant for scripts:
//   print files=N pages=P seconds=S files_per_s=F pdf_mb=M peak_rss_mb=R rss_before_mb=B
//         print_mb=G [boxes=N]
#include "bench/bench_program.h"
#include "platform/list_view.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "print-bench: %s\n"
                 "usage: print-bench DIR [--kind bmp|gif|ico|jpg|pcx|png|tif|wmf] [--size WxH] [--threads N]\n"
                 "                   [--out FILE.pdf]\n"
                 "  --kind     the image kind (default: the kind with most files in DIR)\n"
                 "  --size     thumbnail size, 20 to 150 each way (default 40x40); cells are three times it\n"
                 "  --threads  decoding threads: 0 one per core (the program's own), -1 none\n"
                 "  --out      keep the PDF there (default: a temporary file, removed)\n",
                 problem.c_str());
    std::exit(1);
}

// The resident set's high-water mark, reset to the present size, so that what follows is
// measured on its own; Linux only.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A field of /proc/self/status in megabytes ("VmRSS:", "VmHWM:"), or -1.
double statusMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return -1;
}

int pagesOf(const QString& pdf)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    if (!info.waitForFinished(60000))
        return -1;
    const auto m = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
                       .match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QString dir;
    QString out;
    const KindInfo* kind = nullptr;
    int width = 40;
    int height = 40;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--kind" && hasValue) {
            kind = bench::findKind(argv[++i]);
            if (!kind)
                usage("unknown kind");
        } else if (a == "--size" && hasValue) {
            if (!bench::parseThumbSize(argv[++i], width, height))
                usage("bad size (WxH, each 20 to 150)");
        } else if (a == "--threads" && hasValue) {
            threads = std::atoi(argv[++i]);
        } else if (a == "--out" && hasValue) {
            out = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        } else if (!a.empty() && a[0] != '-' && dir.isEmpty()) {
            dir = QString::fromLocal8Bit(argv[i]);
        } else {
            usage("bad argument '" + a + "'");
        }
    }
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        usage("no directory given");
    if (!kind)
        kind = bench::kindOfFolder(dir);

    bench::Program program(argc, argv, "print-bench", dir, width, height);
    TForm1& form = program.form();
    QTemporaryDir scratch;
    if (out.isEmpty())
        out = scratch.filePath(QStringLiteral("sheet.pdf"));
    program.modal().printScript = [&out](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        return true;
    };

    form.catalogue().decodeThreads = threads;
    form.selectKind(kind->kind);
    form.UpdateListbox();
    const int boxesBefore = program.modal().boxes;

    resetPeak();
    const double before = statusMb("VmRSS:");
    const double cpuBefore = bench::cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    form.PrintButtonClick();
    const auto end = std::chrono::steady_clock::now();
    const double cpu = bench::cpuSeconds() - cpuBefore;
    double peak = statusMb("VmHWM:");
    if (peak < 0)
        peak = bench::peakRssMb();

    const int files = form.ListView1->itemCount();
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double pdfMb = double(QFileInfo(out).size()) / (1024.0 * 1024.0);
    const int boxes = program.modal().boxes - boxesBefore;
    std::printf("kind=%s cell=%dx%d threads=%d cpu_s=%.3f pdf=%s\n", kind->extension, 3 * width, 3 * height, threads,
                cpu, qPrintable(out));
    std::printf("print files=%d pages=%d seconds=%.3f files_per_s=%.1f pdf_mb=%.2f peak_rss_mb=%.1f "
                "rss_before_mb=%.1f print_mb=%.1f",
                files, pagesOf(out), seconds, seconds > 0 ? files / seconds : 0.0, pdfMb, peak, before,
                peak - before);
    if (boxes > 0)
        std::printf(" boxes=%d", boxes);
    std::printf("\n");
    return 0;
}
