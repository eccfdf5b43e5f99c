// The process's current directory and the file functions the program uses.
#pragma once

#include <QString>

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

// Creates dir with every missing parent; raises EInOutError with the mapped code on failure.
// An existing directory is left as it is.
void ForceDirectories(const QString& dir);

} // namespace platform
