// copy-bench: times the program's own per-file copy over every file of a directory.
//
//   copy-bench DIR TARGET [--wait S] [--move]
//
// Runs CopyOneFile, the routine behind Copy and Move, with the command's batch, for each regular file at the top of DIR
// into TARGET (made if missing), durability included: every copy is synced and renamed into
// place as the command does it. A file that already exists in TARGET is replaced, as a user
// answering OK would. DIR is only read, unless --move: then the files are moved as Move moves
// them, each source removed once its copy is durable (give it a copy of the files). --wait S
// pauses S seconds between listing DIR and the timed copy, so that on a network file system the
// names and attributes the listing brought are no longer cached, as they are not when a user
// picks the target first. The last line of output is meant for scripts:
//   copy|move files=N mb=M seconds=S mb_per_s=R [boxes=N]
#include "bench/bench_program.h"
#include "fileops/copy_one_file.h"
#include "platform/dirs.h"
#include "platform/files.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>

int main(int argc, char** argv)
{
    double wait = 0;
    bool move = false;
    bool understood = argc >= 3;
    for (int i = 3; understood && i < argc; ++i) {
        if (std::strcmp(argv[i], "--move") == 0) {
            move = true;
        } else if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc) {
            char* end = nullptr;
            wait = std::strtod(argv[++i], &end);
            understood = *end == '\0' && wait >= 0 && wait <= 600;
        } else {
            understood = false;
        }
    }
    if (!understood) {
        std::fprintf(stderr, "usage: copy-bench DIR TARGET [--wait SECONDS] [--move]\n");
        return 1;
    }
    const QString source = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString target = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    bench::Program program(argc, argv, "copy-bench", source);
    try {
        platform::ForceDirectories(target);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "copy-bench: cannot make %s: %s\n", qPrintable(target), e.what());
        return 1;
    }

    // The names as the catalogue has them, regular files only.
    QStringList names;
    double bytes = 0;
    if (DIR* d = ::opendir(".")) {
        while (const dirent* entry = ::readdir(d)) {
            struct stat st {};
            if (::stat(entry->d_name, &st) == 0 && S_ISREG(st.st_mode)) {
                names << platform::decodeFileName(QByteArray(entry->d_name));
                bytes += double(st.st_size);
            }
        }
        ::closedir(d);
    }

    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    const auto start = std::chrono::steady_clock::now();
    CopyBatch batch(names, source, target);  // as the Copy command walks its selection
    for (const QString& name : names)
        CopyOneFile(name, source, target, move, batch);
    batch.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const double mb = bytes / 1e6;
    std::printf("%s files=%lld mb=%.1f seconds=%.3f mb_per_s=%.1f", move ? "move" : "copy", static_cast<long long>(names.size()), mb,
                seconds, seconds > 0 ? mb / seconds : 0.0);
    if (program.modal().boxes > 0)
        std::printf(" boxes=%d", program.modal().boxes);
    std::printf("\n");
    return 0;
}
