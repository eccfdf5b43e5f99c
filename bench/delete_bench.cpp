// delete-bench: times the Delete command over a whole catalogue, with the rebuild after it.
//
//   delete-bench DIR [--kind bmp|gif|ico|jpg|pcx|png|tif|wmf]
//
// DELETES the catalogue's files in DIR: give it a scratch copy. The catalogue of DIR is built
// first (untimed), every item is selected, and Delete runs with its question answered OK; the
// time covers the deletions and the rebuild that follows. The last line is meant for scripts:
//   delete files=N seconds=S left=L [boxes=N]
#include "bench/bench_program.h"
#include "platform/list_view.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--kind") == 0)) {
        std::fprintf(stderr, "usage: delete-bench DIR [--kind bmp|gif|ico|jpg|pcx|png|tif|wmf]\n");
        return 1;
    }
    const QString dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    bench::Program program(argc, argv, "delete-bench", dir);
    const KindInfo* kind = argc == 4 ? bench::findKind(argv[3]) : bench::kindOfFolder(dir);
    if (!kind) {
        std::fprintf(stderr, "delete-bench: unknown kind %s\n", argv[3]);
        return 1;
    }
    TForm1& form = program.form();
    form.selectKind(kind->kind);
    form.UpdateListbox();
    const int files = form.ListView1->itemCount();
    form.SelectAll1Click();
    program.modal().boxes = 0;

    const auto start = std::chrono::steady_clock::now();
    form.Delete1Click();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("delete files=%d seconds=%.3f left=%d", files, seconds, form.ListView1->itemCount());
    // The confirmation is one box; more are failures.
    if (program.modal().boxes > 1)
        std::printf(" boxes=%d", program.modal().boxes - 1);
    std::printf("\n");
    return 0;
}
