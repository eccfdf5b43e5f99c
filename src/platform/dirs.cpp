/*
 * Path and directory helpers over the POSIX calls, with names going through encodeFileName and
 * decodeFileName so that bytes that are not UTF-8 survive. Failures of getcwd, chdir and mkdir are
 * thrown as EInOutError, while the two existence tests just answer false.
 */
#include "platform/dirs.h"

#include "platform/errors.h"
#include "platform/files.h"

#include <QDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

QString AddBackslash(const QString& path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString GetCurrentDir()
{
    // Deep trees can outgrow any fixed buffer; getcwd says so with ERANGE.
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            throw EInOutError::fromErrno(errno);
        buf.resize(buf.size() * 2);
    }
    return decodeFileName(QByteArray(buf.data()));
}

void ChDir(const QString& dir)
{
    const QByteArray native = encodeFileName(dir);
    // An empty name never reaches chdir, so errno would be stale; ENOENT stands in for it.
    if (native.isEmpty() || ::chdir(native.constData()) != 0)
        throw EInOutError::fromErrno(native.isEmpty() ? ENOENT : errno);
}

namespace {

// stat of a name, links followed; false when there is nothing of that name.
bool statOf(const QString& path, struct stat& st)
{
    const QByteArray native = encodeFileName(path);
    return !native.isEmpty() && ::stat(native.constData(), &st) == 0;
}

} // namespace

bool DirectoryExists(const QString& dir)
{
    struct stat st {};
    return statOf(dir, st) && S_ISDIR(st.st_mode);
}

bool FileExists(const QString& path)
{
    struct stat st {};
    return statOf(path, st) && !S_ISDIR(st.st_mode);
}

void ForceDirectories(const QString& dir)
{
    if (dir.isEmpty())
        throw EInOutError(3);
    const QString path = QDir::cleanPath(QDir(dir).absolutePath());
    if (DirectoryExists(path))
        return;
    const qsizetype slash = path.lastIndexOf(u'/');
    // For /a/b the last slash is at 2 and the parent is /a; for /a it is at 0, and the root is
    // named outright because left(0) would be empty.
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    if (parent != path)
        ForceDirectories(parent);
    // EEXIST passes, as another process may have made the folder meanwhile; the test below still
    // refuses a plain file.
    if (::mkdir(encodeFileName(path).constData(), 0777) != 0 && errno != EEXIST)
        throw EInOutError::fromErrno(errno);
    if (!DirectoryExists(path))
        throw EInOutError(3);
}

} // namespace platform
