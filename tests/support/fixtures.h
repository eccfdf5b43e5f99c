// Small files and folders made by the tests themselves.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// A 24-bit bottom-up Windows bitmap of the image, written byte by byte.
QByteArray bmp24(const QImage& image);
// An image of the size filled with one colour.
QImage solid(int width, int height, QColor colour);

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Limits the size of the files the process writes for the object's lifetime, so that writes
// past it fail as on a full disk (the signal that would end the process is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long previous_ = 0;
};

// A temporary folder that is also made the current directory for the object's lifetime.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Points XDG_CACHE_HOME at a fresh temporary folder for the object's lifetime, so that no test
// reads or writes the desktop's thumbnail cache in the real home.
class CacheHomeScope {
public:
    CacheHomeScope();
    ~CacheHomeScope();
    CacheHomeScope(const CacheHomeScope&) = delete;
    CacheHomeScope& operator=(const CacheHomeScope&) = delete;
    QString path() const { return dir_.path(); }
    QString large() const { return dir_.filePath(QStringLiteral("thumbnails/large")); }
    QString fail() const { return dir_.filePath(QStringLiteral("thumbnails/fail/pictavo-1.0.0")); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool wasSet_;
};

} // namespace testing_support
