// A folder's listing with what each entry is: the directory scan's and the directory list's.
#pragma once

#include <QByteArray>

#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace platform {

// The calls a listing makes, so that a test can list a folder as a share that gives no entry
// types does. Each behaves as the call of its name.
class ListingCalls {
public:
    virtual ~ListingCalls() = default;
    virtual const dirent* readdir(DIR* d);
    // Called from several threads at once.
    virtual int stat(const char* path, struct stat* st);
};

// The system's own calls.
ListingCalls& systemListingCalls();

struct ListedEntry {
    QByteArray name;
    // A link counts as what it points at; one that points nowhere is no directory.
    bool directory = false;
};

// Appends to entries the entries of folder (encoded, ending with '/', or empty for the current
// directory) whose names wanted accepts, in the order the folder lists them, with whether each
// is a directory. Where the listing does not say (a link, or a share that gives no entry types)
// the names accepted are stat'ed on threads of their own, many at once, while the listing goes
// on: on a share each stat is a round trip. Returns when all have answered; false, with nothing
// appended, when the folder cannot be listed.
bool listFolder(const QByteArray& folder, const std::function<bool(const char* name)>& wanted,
                std::vector<ListedEntry>& entries, ListingCalls& calls = systemListingCalls());

} // namespace platform
