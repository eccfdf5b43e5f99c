// The desktop's shared thumbnail cache, laid out as the desktop's other programs lay it out:
// PNG pictures of at most 256 x 256 in $XDG_CACHE_HOME/thumbnails/large, each named by the MD5
// of its file's URI and carrying that URI and the file's modification time and size in text
// chunks; one program's failures in thumbnails/fail/<program>-<version>.
//
// The cache is outside input. Its folders are used only when each is a directory itself (not a
// link to one) of our own user that nobody else may write into; otherwise the run does without
// the cache. A cache file is used only when it is a regular file of our own user, not a link,
// small, a whole PNG read through our codec with its limits, and its keys describe the file as
// it is now; anything else counts as no thumbnail and is replaced by the next write. Writes go
// through a staged file in the same folder (platform::StagedFile: unnamed, or named after its
// writer so that a later run removes what a dead one left), renamed into place, mode 0600,
// folders 0700. Every function here may run on several threads at once.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace imaging::thumbnails {

// The largest side of a thumbnail in the large folder.
constexpr int kLargeSide = 256;
// Cache files above this size are not read: no thumbnail of 256 x 256 needs more.
constexpr std::int64_t kMaxCacheFileBytes = std::int64_t(1) << 20;

// "file://" followed by the absolute path's bytes, each escaped as %XX (upper-case hex) unless
// it is a letter, a digit, one of -_.!~*'() or one of /:@&=+$, (the characters a URI path keeps).
QByteArray fileUri(const QByteArray& absolutePath);
// The MD5 of the URI in lower-case hex followed by ".png".
QString cacheFileName(const QByteArray& uri);

// The folders of the cache. Empty when there is nowhere to keep it (neither XDG_CACHE_HOME nor
// HOME names an absolute folder) or nowhere safe: one of the folders below is there but is a
// link, another user's, or writable by others, who could put thumbnails in it or take ours
// elsewhere. Missing folders are fine: the first write makes them 0700.
struct Folders {
    QString root;   // $XDG_CACHE_HOME/thumbnails
    QString large;  // root/large
    QString fail;   // root/fail/pictavo-1.0.0
    bool empty() const { return root.isEmpty(); }
};
// Reads the environment: call it on one thread, not while another may change the environment.
Folders cacheFolders();
// Whether a folder of the cache may be used as it stands (see cacheFolders): missing, or a
// directory of our own user that only we may write into.
bool trustedFolder(const QString& path);

// What the keys of a cache file describe: the file's URI, its modification time in whole seconds
// and its size in bytes.
struct Original {
    QByteArray uri;
    std::int64_t mtime = 0;
    std::int64_t size = 0;
};

struct Thumbnail {
    QImage image;   // at most kLargeSide each way
    QSize picture;  // the picture's own size, when the file records it (Thumb::Image::Width, Height)
};

// Whether a thumbnail has the size the large folder asks for: its longer side 256, or the whole
// picture when that is no larger.
bool hasLargeSize(const Thumbnail& thumbnail);

// The checks on a cache file's bytes: a whole PNG of at most 256 x 256 whose Thumb::URI,
// Thumb::MTime and Thumb::Size are all present and the file's. Nothing when any fails.
std::optional<Thumbnail> parseThumbnail(std::span<const std::uint8_t> bytes, const Original& file);

struct Lookup {
    bool present = false;                 // something stands under the name, usable or not
    std::optional<Thumbnail> thumbnail;   // set when it passed every check
};
// Reads the cache file at path and checks it (see the top of this file and parseThumbnail).
Lookup readThumbnail(const QString& path, const Original& file);

// The size a picture of the given size takes in the large folder: scaled to a longer side of 256
// with its proportions kept (each side at least 1), or its own size when it is no larger.
QSize largeSize(QSize picture);

// Writes image (ARGB32 or RGB32) with the file's keys, and the picture's own size when valid, to
// folder/name through a staged file there, made with the folder and its missing parents when
// they are not there yet. Returns 0, or the errno of the failure, with nothing left behind.
int writeThumbnail(const QString& folder, const QString& name, const QImage& image, const Original& file,
                   QSize picture);

} // namespace imaging::thumbnails
