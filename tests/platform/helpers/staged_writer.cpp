// A process for the kill test: converts or copies files into a folder the way the Convert and
// Copy commands do, or writes their thumbnails the way the thumbnail cache does, and kills
// itself with SIGKILL just before its nth file call.
//
//   staged_writer convert|copy|thumbnail KILL_AT unnamed|named TARGET_DIR SOURCE...
//
// KILL_AT 0 runs to the end. "named" makes the file system refuse files without a name, so
// the staged files are named from the start. Each file call's kind is written to standard
// output as it is made, one a line, so that a run to the end tells the test what each kill
// point interrupts.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/file_io.h"
#include "imaging/desktop_thumbnails.h"
#include "imaging/multi_image.h"
#include "platform/files.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

class KillingCalls : public platform::FileCalls {
public:
    KillingCalls(long killAt, bool named) : killAt_(killAt), named_(named) {}

    int open(const char* path, int flags, mode_t mode) override
    {
        call("open");
        return FileCalls::open(path, flags, mode);
    }
    int openUnnamed(const char* folder, int flags, mode_t mode) override
    {
        call("openUnnamed");
        if (named_) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileCalls::openUnnamed(folder, flags, mode);
    }
    int linkUnnamed(int fd, const char* to) override
    {
        call("linkUnnamed");
        return FileCalls::linkUnnamed(fd, to);
    }
    // Small pieces, so that a kill can come in the middle of a file.
    ssize_t read(int fd, void* buffer, std::size_t count) override
    {
        call("read");
        return FileCalls::read(fd, buffer, std::min(count, kPiece));
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override
    {
        call("write");
        return FileCalls::write(fd, buffer, std::min(count, kPiece));
    }
    ssize_t copyFileRange(int from, int to, std::size_t count) override
    {
        call("copyFileRange");
        return FileCalls::copyFileRange(from, to, std::min(count, kPiece));
    }
    int fsync(int fd) override
    {
        call("fsync");
        return FileCalls::fsync(fd);
    }
    int syncFileRange(int fd, unsigned flags) override
    {
        call("syncFileRange");
        return FileCalls::syncFileRange(fd, flags);
    }
    int fchmod(int fd, mode_t mode) override
    {
        call("fchmod");
        return FileCalls::fchmod(fd, mode);
    }
    int close(int fd) override
    {
        call("close");
        return FileCalls::close(fd);
    }
    int rename(const char* from, const char* to, unsigned flags) override
    {
        call("rename");
        return FileCalls::rename(from, to, flags);
    }
    int link(const char* from, const char* to) override
    {
        call("link");
        return FileCalls::link(from, to);
    }
    int unlink(const char* path) override
    {
        call("unlink");
        return FileCalls::unlink(path);
    }

private:
    static constexpr std::size_t kPiece = 64 * 1024;

    void call(const char* kind)
    {
        const long n = ++count_;
        if (n == killAt_) {
            ::kill(::getpid(), SIGKILL);
            for (;;)
                ::pause();
        }
        // Unbuffered, so that what is written is there whatever ends the process.
        const std::string line = std::string(kind) + '\n';
        [[maybe_unused]] const ssize_t put = ::write(STDOUT_FILENO, line.data(), line.size());
    }

    std::atomic<long> count_{0};
    const long killAt_;
    const bool named_;
};

QString targetOf(const QString& dir, const QString& source, const char* extension)
{
    const QFileInfo info(source);
    return QDir(dir).filePath(extension ? info.completeBaseName() + QLatin1String(extension) : info.fileName());
}

// As the Convert command: encoded straight into a staged file, then synced and renamed into
// place, file by file; the folder made durable at the end.
void convert(const QString& dir, const QStringList& sources)
{
    namespace codecs = imaging::codecs;
    const codecs::EncodeOptions options =
        imaging::makeEncodeOptions(codecs::Format::Png, 24, true, 25, 0, imaging::sLZW, true);
    for (const QString& source : sources) {
        const codecs::DecodeResult decoded = codecs::decodeFile(source);
        if (!decoded.ok)
            throw std::runtime_error("cannot read " + source.toStdString());
        imaging::EncodedFile encoded =
            imaging::encodeAndStage(decoded.image, codecs::Format::Png, options, targetOf(dir, source, ".png"));
        imaging::syncStaged(encoded);
        if (!encoded.result.ok || !encoded.staged)
            throw std::runtime_error(encoded.result.error.toStdString());
        encoded.staged->replace();
    }
    platform::syncFolder(dir);
}

// As the Copy command: every copy written and kept open, then the batch synced, renamed into
// place and its folder made durable.
void copy(const QString& dir, const QStringList& sources)
{
    std::vector<std::unique_ptr<platform::FileReplacement>> pending;
    for (const QString& source : sources) {
        platform::InputFile in = platform::openInputFile(source);
        auto out = std::make_unique<platform::FileReplacement>(targetOf(dir, source, nullptr), in.status.st_mode & 0777);
        out->copyFrom(in.fd.get());
        pending.push_back(std::move(out));
    }
    for (auto& file : pending)
        file->sync();
    for (auto& file : pending)
        file->replace();
    platform::syncFolder(dir);
}

// As the thumbnail cache's writer: each picture's thumbnail with its keys, through a staged
// file renamed into place, nothing made durable.
void thumbnail(const QString& dir, const QStringList& sources)
{
    namespace thumbs = imaging::thumbnails;
    for (const QString& source : sources) {
        const imaging::codecs::DecodeResult decoded = imaging::codecs::decodeFile(source);
        if (!decoded.ok)
            throw std::runtime_error("cannot read " + source.toStdString());
        const QFileInfo info(source);
        const thumbs::Original file{thumbs::fileUri(platform::encodeFileName(info.absoluteFilePath())),
                                    info.lastModified().toSecsSinceEpoch(), info.size()};
        const QImage image = decoded.image.scaled(thumbs::largeSize(decoded.image.size()))
                                 .convertToFormat(QImage::Format_RGB32);
        if (const int err = thumbs::writeThumbnail(dir, info.completeBaseName() + QStringLiteral(".png"), image,
                                                   file, decoded.image.size()))
            throw std::runtime_error(std::strerror(err));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: staged_writer convert|copy|thumbnail KILL_AT unnamed|named TARGET_DIR SOURCE...\n");
        return 2;
    }
    const std::string mode = argv[1];
    KillingCalls calls(std::atol(argv[2]), std::strcmp(argv[3], "named") == 0);
    platform::FileCallsOverride installed(calls);
    const QString dir = platform::decodeFileName(argv[4]);
    QStringList sources;
    for (int i = 5; i < argc; ++i)
        sources << platform::decodeFileName(argv[i]);
    try {
        if (mode == "convert")
            convert(dir, sources);
        else if (mode == "copy")
            copy(dir, sources);
        else if (mode == "thumbnail")
            thumbnail(dir, sources);
        else
            return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "staged_writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
