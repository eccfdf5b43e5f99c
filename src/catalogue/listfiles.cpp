#include "catalogue/listfiles.h"

#include "platform/dirs.h"
#include "platform/files.h"

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// The wildcard "*.ext" of the scan: the part after the last dot equals ext, case ignored.
bool hasExtension(const char* name, const QByteArray& ext)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    return qstricmp(dot + 1, ext.constData()) == 0;
}

} // namespace

void ListFiles(const QString& dir, const QString& ext, QStringList& found, const QString& alsoExt)
{
    const QString path = platform::AddBackslash(dir);
    const QByteArray encodedPath = platform::encodeFileName(path);
    const QByteArray encodedExt = ext.toLocal8Bit();
    const QByteArray encodedAlso = alsoExt.toLocal8Bit();

    DIR* d = ::opendir(encodedPath.isEmpty() ? "." : encodedPath.constData());
    if (!d)
        return;
    while (const dirent* entry = ::readdir(d)) {
        if (!hasExtension(entry->d_name, encodedExt) &&
            (encodedAlso.isEmpty() || !hasExtension(entry->d_name, encodedAlso)))
            continue;
        bool isDirectory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // A link counts as what it points at; one that points nowhere is still an entry.
            struct stat st {};
            const QByteArray full = encodedPath + entry->d_name;
            isDirectory = ::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDirectory)
            continue;
        found.append(platform::decodeFileName(QByteArray(entry->d_name)));
    }
    ::closedir(d);
}

int ProgressPosition(int i, int count)
{
    if (count <= 0)
        return 0;
    const double percent = double(i) / double(count) * 100.0;
    const double whole = std::floor(percent);
    const double fraction = percent - whole;
    if (fraction > 0.5)
        return int(whole) + 1;
    if (fraction < 0.5)
        return int(whole);
    return (std::fmod(whole, 2.0) == 0.0) ? int(whole) : int(whole) + 1;
}
