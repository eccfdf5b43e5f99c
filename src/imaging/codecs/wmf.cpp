// Windows metafiles: the placeable header and the metafile header behind it.
//
// Reads only the placeable form: a 22-byte header (key 9AC6CDD7, handle, bounding box,
// units per inch, reserved, checksum over its first ten words; the handle, 0 by the format,
// is not checked since the checksum already guards the header), then the 18-byte METAHEADER
// (memory or disk type, 9 header words, version 1.0 or 3.0). The records are played by
// playWmf in wmf_player.cpp.
#include "imaging/codecs/wmf.h"

#include "imaging/codecs/bytes.h"

namespace imaging::codecs {

namespace {
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr std::uint64_t kPlaceableSize = 22;
constexpr std::uint64_t kMetaHeaderSize = 18;

WmfParseResult fail(const char* why)
{
    WmfParseResult r;
    r.error = QStringLiteral("Invalid metafile: ") + QLatin1String(why);
    return r;
}
} // namespace

WmfParseResult parseWmf(std::span<const std::uint8_t> data)
{
    const ByteReader r(data);
    if (!r.has(0, kPlaceableSize))
        return fail("file too short for the placeable header");
    if (r.u32le(0) != kPlaceableKey)
        return fail("no placeable header (key 9AC6CDD7 missing)");

    std::uint16_t sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= r.u16le(2 * i);
    const std::uint16_t checksum = r.u16le(20);
    if (sum != checksum)
        return fail("placeable header checksum mismatch");

    if (!r.has(kPlaceableSize, kMetaHeaderSize))
        return fail("file too short for the metafile header");
    const std::uint16_t type = r.u16le(kPlaceableSize);
    const std::uint16_t headerWords = r.u16le(kPlaceableSize + 2);
    const std::uint16_t version = r.u16le(kPlaceableSize + 4);
    if (type != 1 && type != 2)
        return fail("bad metafile type");
    if (headerWords != 9)
        return fail("bad metafile header size");
    if (version != 0x0100 && version != 0x0300)
        return fail("unknown metafile version");

    WmfParseResult result;
    result.ok = true;
    result.header.left = std::int16_t(r.u16le(6));
    result.header.top = std::int16_t(r.u16le(8));
    result.header.right = std::int16_t(r.u16le(10));
    result.header.bottom = std::int16_t(r.u16le(12));
    result.header.unitsPerInch = r.u16le(14);
    result.header.checksum = checksum;
    return result;
}

} // namespace imaging::codecs
