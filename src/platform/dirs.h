// The process's current directory and the file functions the program uses.
#pragma once

#include <QString>

#include <exception>
#include <utility>

namespace platform {

// Appends the path separator unless the path already ends with one, so the root "/" comes
// back unchanged (and an empty path stays empty).
QString AddBackslash(const QString& path);

// The process's current directory, its full path as the system reports it.
QString GetCurrentDir();

// Makes dir the current directory; raises EInOutError with the mapped code on failure.
void ChDir(const QString& dir);

bool DirectoryExists(const QString& dir);
bool FileExists(const QString& path);

// Runs work, then makes dir the current directory again, however work ends: the ending of a
// command that moves the current directory for its own work. The first failure is the one
// raised: work's own, else the failure to enter dir again.
template <class Work>
void returningTo(const QString& dir, Work&& work)
{
    std::exception_ptr failure;
    try {
        std::forward<Work>(work)();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        ChDir(dir);
    } catch (...) {
        if (!failure)
            throw;
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Creates dir with every missing parent; raises EInOutError with the mapped code on failure.
// An existing directory is left as it is.
void ForceDirectories(const QString& dir);

} // namespace platform
