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
#include "platform/list_view.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

// The targets as the command line names them: the dialog's captions in lower case.
struct TargetName {
    const char* name;
    ImageKind kind;
};
const TargetName kTargetNames[] = {
    {"bmp", ImageKind::Bmp}, {"gif", ImageKind::Gif}, {"jpeg", ImageKind::Jpeg},
    {"pcx", ImageKind::Pcx}, {"png", ImageKind::Png}, {"tiff", ImageKind::Tiff},
};

// Reverse lookup for the report. A target chosen with --to was found through the same table, so it
// has a name here.
const char* nameOf(const TForm6::Target& target)
{
    for (const TargetName& n : kTargetNames)
        if (n.kind == target.kind)
            return n.name;
    return "?";
}

// Being noreturn, it lets the option handlers and checks in main go on without a return of their
// own. Every call comes before Program is made.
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
    const KindInfo* kind = nullptr;
    int threads = 0;
    // Each option takes exactly one value, and its handler stores the result in the locals above
    // through reference captures.
    const std::map<std::string, std::function<void(const char*)>> options = {
        {"--to",
         [&](const char* v) {
             // Goes from name to ImageKind to the dialog's own entry: "tiff" gives
             // ImageKind::Tiff, then the target of that kind, whose radio button the script needs
             // later.
             for (const TargetName& n : kTargetNames)
                 if (std::strcmp(n.name, v) == 0)
                     for (const TForm6::Target& t : TForm6::targets())
                         if (t.kind == n.kind)
                             target = &t;
             if (!target)
                 usage(std::string("unknown target '") + v + "'");
         }},
        {"--dir", [&](const char* v) { out = QFileInfo(QString::fromLocal8Bit(v)).absoluteFilePath(); }},
        {"--kind",
         [&](const char* v) {
             if (!(kind = bench::findKind(v)))
                 usage(std::string("unknown kind '") + v + "'");
         }},
        {"--threads",
         [&](const char* v) {
             if (!bench::parseThreadCount(v, threads))
                 usage(std::string("bad thread count '") + v + "' (-1 to 1024)");
         }},
    };
    for (int i = 1; i < argc; ++i) {
        const auto option = options.find(argv[i]);
        if (option != options.end()) {
            if (i + 1 == argc)
                usage(std::string(argv[i]) + " needs a value");
            // The value is consumed here whatever it looks like, so "--threads -1" works although
            // -1 starts with a dash.
            option->second(argv[++i]);
        } else if (argv[i][0] != '-' && dir.isEmpty()) {
            // Only the first bare argument is the directory; a second one falls through to the
            // error below.
            dir = QString::fromLocal8Bit(argv[i]);
        } else {
            usage(std::string("unknown argument '") + argv[i] + "'");
        }
    }
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        usage("no directory given");
    if (!target || out.isEmpty())
        usage("--to and --dir are needed");
    // mkpath also succeeds for a folder that already exists. out was made absolute when parsed, so
    // it still names the same place after Program changes the current directory.
    if (!QDir().mkpath(out))
        usage("cannot make " + out.toStdString());
    // Has to come before Program is made, while a relative dir still resolves against the starting
    // directory.
    if (!kind)
        kind = bench::kindOfFolder(dir);

    bench::Program program(argc, argv, "convert-bench", dir);
    TForm1& form = program.form();
    form.catalogue().decodeThreads = threads;
    // The kind is chosen before the build so that the list holds its files, and the selection
    // follows the build because it needs the items.
    form.selectKind(kind->kind);
    form.UpdateListbox();
    form.ListView1->selectAll();
    // AnsweringModal::showModal runs this from inside Convert1Click, so filling in the dialog is
    // part of the measured time. The captured locals are declared before program and so outlive
    // it.
    program.modal().formScript = [&](platform::ModalForm& f) {
        // The cast is unchecked: every form shown while this script is set must be a TForm6.
        auto& dialog = static_cast<TForm6&>(f);
        (dialog.*target->radio)->setChecked(true);
        dialog.Edit1->setText(out);
        // Clicked last, once the target and folder are in place. Without a modal result from the
        // form, showModal would report Cancel.
        dialog.BitBtn2->click();
    };
    // Boxes raised during set-up and the catalogue build are kept out of the count for the
    // command.
    const int boxesBefore = program.modal().boxes;

    const bench::Timing run = bench::timeOf([&] { form.Convert1Click(); });
    // The number of selected items, read after the timed call so that it adds nothing to the time.
    const int files = form.ListView1->selCount();
    const int boxes = program.modal().boxes - boxesBefore;
    const double seconds = run.seconds;
    std::printf("kind=%s to=%s threads=%d cpu_s=%.3f\n", kind->extension, nameOf(*target), threads, run.cpuSeconds);
    // For example, 120 files in 4 seconds print files_per_s=30.00; a zero duration prints 0.00
    // rather than dividing by it.
    std::printf("convert files=%d seconds=%.3f files_per_s=%.2f peak_rss_mb=%.1f", files, seconds,
                seconds > 0 ? files / seconds : 0.0, bench::peakRssMb());
    // The field appears only when a box came up, so a script must treat it as optional.
    if (boxes > 0)
        std::printf(" boxes=%d", boxes);
    std::printf("\n");
    return 0;
}
