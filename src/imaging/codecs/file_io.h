// Reading image files for the codecs and writing what they encode.
#pragma once

#include "imaging/codecs/codec.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>

namespace imaging::codecs {

// A regular file open for reading (see readFileBytes for which files open). It is read, never
// mapped: a file cut short by another program while it is decoded must not bring the process
// down.
class OpenFile {
public:
    OpenFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const { return size_; }  // when it was opened
    // Reads up to count bytes at offset; returns how many (fewer where the file has shrunk),
    // or -1 with errno set.
    std::int64_t readAt(std::uint64_t offset, std::uint8_t* out, std::uint64_t count) const;
    // The whole file; returns 0 or the errno.
    int readAll(QByteArray& out) const;

private:
    int fd_;
    std::uint64_t size_;
};

// A file opened ahead of its decode by a reading stage (imaging::ReadAhead), its reading
// started, so that the decode finds it ready: the next open of the same path by the codecs
// takes it instead of opening the file again, while the name still leads to it unchanged in size.
struct PreparedFile {
    int fd = -1;  // owned; closed by whoever holds the PreparedFile
    std::uint64_t size = 0;
    int error = 0;  // the open failed with this errno (the decode opens it itself then)
};

// The prepared files on offer, by path exactly as the codecs will be given it. A stage
// announces a path before it opens it, so that a decode that wants it meanwhile waits for it
// rather than open it a second time, then offers what it got; what is not taken it withdraws.
namespace prepared {
void announce(const QByteArray& path, const void* owner);
void offer(const QByteArray& path, PreparedFile file);
// Closes the owner's files that were not taken, and ends the waits for its announced ones.
void withdraw(const void* owner);
// The same for the owner's file of one path, if it has one.
void withdraw(const QByteArray& path, const void* owner);
} // namespace prepared

// Files above this size are not read: no picture of ours needs more.
constexpr std::int64_t kMaxFileBytes = std::int64_t(1) << 30;

// Reads a whole regular file into out. Returns 0, or the errno of the failure: a FIFO, a device
// or a directory gives EINVAL (and is never opened for blocking reads), a file above
// kMaxFileBytes EFBIG. A file that shrinks while it is read gives what was there.
int readFileBytes(const QString& path, QByteArray& out);

// Reads the file (readFileBytes) and decodes it. With bytes, the whole file is read and handed
// back there as well, for what else it holds (its metadata).
DecodeResult decodeFile(const QString& path, const DecodeOptions& options = {}, QByteArray* bytes = nullptr);
// Encodes and writes through platform::writeFileReplacing: a failed write never leaves a
// half-written file under the name, nor harms the file that was there.
EncodeResult encodeFile(const QImage& image, const QString& path, Format format, const EncodeOptions& options);
// The writing half of encodeFile: the bytes of an encoded file, written the same way.
EncodeResult writeEncodedFile(const QByteArray& bytes, const QString& path);

} // namespace imaging::codecs
