/*
 * Lists a folder's files by extension for the build and works out its progress percentage. Names
 * are compared as encoded bytes and decoded only once accepted.
 */
#include "catalogue/listfiles.h"

#include "platform/dirs.h"
#include "platform/files.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The wildcard "*.ext" of the scan: the part after the last dot equals ext, case ignored.
bool hasExtension(const char* name, const QByteArray& ext)
{
    // Only the last dot counts: "a.bmp.bak" has the extension "bak".
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    return qstricmp(dot + 1, ext.constData()) == 0;
}

} // namespace

void ListFiles(const QString& dir, const QString& ext, QStringList& found, const QString& alsoExt,
               platform::ListingCalls& calls)
{
    const QByteArray encodedPath = platform::encodeFileName(platform::AddBackslash(dir));
    const QByteArray encodedExt = ext.toLocal8Bit();
    const QByteArray encodedAlso = alsoExt.toLocal8Bit();

    std::vector<platform::ListedEntry> entries;
    platform::listFolder(
        encodedPath,
        [&](const char* name) {
            // Without the empty test, a name ending in a dot would match an absent second
            // extension.
            return hasExtension(name, encodedExt) || (!encodedAlso.isEmpty() && hasExtension(name, encodedAlso));
        },
        entries, calls);
    for (const platform::ListedEntry& entry : entries)
        if (!entry.directory)
            found.append(platform::decodeFileName(entry.name));
}

int ProgressPosition(int i, int count)
{
    // Avoids dividing by zero.
    if (count <= 0)
        return 0;
    const double percent = double(i) / double(count) * 100.0;
    const double whole = std::floor(percent);
    const double fraction = percent - whole;
    if (fraction > 0.5)
        return int(whole) + 1;
    if (fraction < 0.5)
        return int(whole);
    // Exactly half: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
    return (std::fmod(whole, 2.0) == 0.0) ? int(whole) : int(whole) + 1;
}
