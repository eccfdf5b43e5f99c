/*
 * Gives tests their inputs and surroundings: BMP bytes and plain images made in memory, whole
 * files read and written, and process-wide settings changed for the length of a scope. bmp24
 * builds its header through put16 and put32, which write the low byte first on any machine. The
 * scope types note the old limit, folder or variable when constructed and put it back when
 * destroyed, so nested ones must end in reverse order.
 */
#include "support/fixtures.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <csignal>
#include <sys/resource.h>

namespace testing_support {

namespace {

void put16(QByteArray& b, int v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

void put32(QByteArray& b, qint64 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

} // namespace

QByteArray bmp24(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    // BMP rows are padded to a multiple of four bytes: 3 pixels take 9 bytes and become 12, while
    // 4 pixels take 12 and stay 12.
    const int stride = (w * 3 + 3) & ~3;
    QByteArray b;
    b.append("BM");
    // Pixels start at 54, after a 14-byte file header and a 40-byte info header. A 4 by 4 image
    // gives 54 + 12 * 4 = 102 bytes.
    put32(b, 54 + qint64(stride) * h);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, w);
    put32(b, h);
    put16(b, 1);
    put16(b, 24);
    put32(b, 0);
    put32(b, qint64(stride) * h);
    put32(b, 3780);
    put32(b, 3780);
    put32(b, 0);
    put32(b, 0);
    // A positive height in the header means the bottom row is stored first. Within a pixel the
    // order is blue, green, red.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const QRgb c = image.pixel(x, y);
            b.append(char(qBlue(c)));
            b.append(char(qGreen(c)));
            b.append(char(qRed(c)));
        }
        for (int p = w * 3; p < stride; ++p)
            b.append(char(0));
    }
    return b;
}

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Through the program's own name encoding, so that names that are not UTF-8 reach the disk
// as themselves.
void writeFile(const QString& path, const QByteArray& bytes)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(platform::encodeFileName(path).constData(), "wb"), &std::fclose);
    if (!f || std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f.get()) != std::size_t(bytes.size()))
        throw std::runtime_error("cannot write test fixture " + path.toStdString());
}

QByteArray readFile(const QString& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(platform::encodeFileName(path).constData(), "rb"), &std::fclose);
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
    if (!f)
        return {};
    QByteArray all;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f.get())) > 0)
        all.append(buffer, qsizetype(got));
    return all;
}

FileSizeLimit::FileSizeLimit(long long bytes)
{
    // Writing past the limit raises SIGXFSZ, which would end the process; with the signal ignored,
    // the write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    previous_ = limit.rlim_cur;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(previous_);
    setrlimit(RLIMIT_FSIZE, &limit);
}

ScratchDir::ScratchDir()
    : previous_(QDir::currentPath())
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    QDir::setCurrent(dir_.path());
}

ScratchDir::~ScratchDir()
{
    // Runs before dir_ is destroyed, so the process has left the folder by then.
    QDir::setCurrent(previous_);
}

CacheHomeScope::CacheHomeScope()
    : previous_(qgetenv("XDG_CACHE_HOME")), wasSet_(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.path()));
}

CacheHomeScope::~CacheHomeScope()
{
    // qgetenv gives an empty array for an unset variable as well as for an empty one; wasSet_
    // keeps the two apart.
    if (wasSet_)
        qputenv("XDG_CACHE_HOME", previous_);
    else
        qunsetenv("XDG_CACHE_HOME");
}

} // namespace testing_support
