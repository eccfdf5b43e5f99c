#include "platform/dirs.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

QString GetCurrentDir()
{
    // Deep trees can outgrow any fixed buffer; getcwd says so with ERANGE.
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            throw EInOutError::fromErrno(errno);
        buf.resize(buf.size() * 2);
    }
    return QFile::decodeName(buf.data());
}

void ChDir(const QString& dir)
{
    const QByteArray native = QFile::encodeName(dir);
    if (native.isEmpty() || ::chdir(native.constData()) != 0)
        throw EInOutError::fromErrno(native.isEmpty() ? ENOENT : errno);
}

bool DirectoryExists(const QString& dir)
{
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

bool FileExists(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

void ForceDirectories(const QString& dir)
{
    if (dir.isEmpty())
        throw EInOutError(3);
    const QString path = QDir::cleanPath(QDir(dir).absolutePath());
    if (QFileInfo(path).isDir())
        return;
    const QString parent = QFileInfo(path).path();
    if (parent != path)
        ForceDirectories(parent);
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST)
        throw EInOutError::fromErrno(errno);
    if (!QFileInfo(path).isDir())
        throw EInOutError(3);
}

} // namespace platform
