// Little-endian byte helpers for the file formats we parse and write ourselves.
//
// Readers never lay a struct over file data: every field is fetched through ByteReader, whose
// accessors check the offset against the data and return 0 past its end, so a parser asks
// has() once for a record and then reads its fields plainly.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <span>

namespace imaging::codecs {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint64_t size() const { return data_.size(); }
    // True when count bytes starting at offset lie inside the data (64-bit, no overflow).
    bool has(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    const std::uint8_t* at(std::uint64_t offset) const { return data_.data() + offset; }
    std::span<const std::uint8_t> bytes() const { return data_; }

    std::uint8_t u8(std::uint64_t offset) const { return has(offset, 1) ? data_[offset] : 0; }
    std::uint16_t u16le(std::uint64_t offset) const
    {
        if (!has(offset, 2))
            return 0;
        return std::uint16_t(data_[offset] | (data_[offset + 1] << 8));
    }
    std::uint32_t u32le(std::uint64_t offset) const
    {
        if (!has(offset, 4))
            return 0;
        return std::uint32_t(data_[offset]) | (std::uint32_t(data_[offset + 1]) << 8)
            | (std::uint32_t(data_[offset + 2]) << 16) | (std::uint32_t(data_[offset + 3]) << 24);
    }
    std::int32_t i32le(std::uint64_t offset) const { return std::int32_t(u32le(offset)); }

private:
    std::span<const std::uint8_t> data_;
};

inline void putU8(QByteArray& out, unsigned v) { out.append(char(v & 0xFF)); }
inline void putU16le(QByteArray& out, unsigned v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}
inline void putU32le(QByteArray& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((v >> shift) & 0xFF));
}
inline void putZeros(QByteArray& out, qsizetype count) { out.append(count, '\0'); }

} // namespace imaging::codecs
