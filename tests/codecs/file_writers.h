// Files of the formats we parse ourselves, written record by record for the codec tests.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace codec_fixtures {

// Bits above the low byte are dropped, which lets the wider writers pass shifted values without
// masking each one.
inline void put8(QByteArray& b, unsigned v) { b.append(char(v & 0xFF)); }
inline void put16(QByteArray& b, unsigned v)
{
    put8(b, v);
    put8(b, v >> 8);
}
// The low half goes first, so 0x12345678 is appended as 78 56 34 12, the byte order of both
// bitmaps and icons.
inline void put32(QByteArray& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Metafile record functions used by the fixtures.
enum : std::uint16_t {
    SAVEDC = 0x001E, SETBKMODE = 0x0102, SETROP2 = 0x0104, SETPOLYFILLMODE = 0x0106,
    RESTOREDC = 0x0127, SELECTOBJECT = 0x012D, SETTEXTALIGN = 0x012E, DELETEOBJECT = 0x01F0,
    SETBKCOLOR = 0x0201, SETTEXTCOLOR = 0x0209, SETWINDOWORG = 0x020B, SETWINDOWEXT = 0x020C,
    LINETO = 0x0213, MOVETO = 0x0214, CREATEPENINDIRECT = 0x02FA, CREATEFONTINDIRECT = 0x02FB,
    CREATEBRUSHINDIRECT = 0x02FC, POLYGON = 0x0324, EXCLUDECLIPRECT = 0x0415,
    INTERSECTCLIPRECT = 0x0416, ELLIPSE = 0x0418, RECTANGLE = 0x041B, SETPIXEL = 0x041F,
    TEXTOUT = 0x0521, POLYPOLYGON = 0x0538, PATBLT = 0x061D, PIE = 0x081A, EXTTEXTOUT = 0x0A32,
    DIBSTRETCHBLT = 0x0B41, STRETCHDIB = 0x0F43,
};

// Writes a placeable metafile record by record; parameters are 16-bit words.
class WmfWriter {
public:
    // The box goes into the placeable header, and objects is the number of object slots the
    // metafile header declares.
    WmfWriter(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom, std::uint16_t objects = 8)
        : box_{left, top, right, bottom}, objects_(objects)
    {
    }

    // Going through the iterator range converts each int to 16 bits, so negative coordinates can
    // be written plainly: -1 becomes 0xFFFF.
    WmfWriter& rec(std::uint16_t function, std::initializer_list<int> words)
    {
        return raw(function, std::vector<std::uint16_t>(words.begin(), words.end()));
    }
    WmfWriter& raw(std::uint16_t function, const std::vector<std::uint16_t>& words)
    {
        // A record's size counts words and includes its own three, two for the size and one for
        // the function. A rectangle with four parameters is 7.
        const std::uint32_t size = std::uint32_t(words.size() + 3);
        put16(records_, size & 0xFFFF);
        put16(records_, size >> 16);
        put16(records_, function);
        for (std::uint16_t w : words)
            put16(records_, w);
        return *this;
    }
    // Appends bytes as they are, for damaged records.
    WmfWriter& bytes(const QByteArray& b)
    {
        // No size is added or checked. An odd number of bytes would shift every later record off
        // its word boundary.
        records_ += b;
        return *this;
    }

    // Common records.
    WmfWriter& window(int x, int y, int w, int h) { return rec(SETWINDOWORG, {y, x}).rec(SETWINDOWEXT, {h, w}); }
    WmfWriter& pen(int style, int width, std::uint32_t c)
    {
        // The width is stored as a point whose y is unused, and the colour as 0x00BBGGRR, low word
        // first: red, 0x0000FF, gives 0x00FF and 0.
        return rec(CREATEPENINDIRECT, {style, width, 0, int(c & 0xFFFF), int(c >> 16)});
    }
    WmfWriter& brush(int style, std::uint32_t c, int hatch = 0)
    {
        return rec(CREATEBRUSHINDIRECT, {style, int(c & 0xFFFF), int(c >> 16), hatch});
    }
    // The index is a slot of the playback object table. A new object takes the lowest free slot,
    // so callers have to count what they created and deleted.
    WmfWriter& select(int index) { return rec(SELECTOBJECT, {index}); }
    // Metafile parameters run in reverse of the drawing call's, so bottom comes first and left
    // last.
    WmfWriter& rect(int l, int t, int r, int b) { return rec(RECTANGLE, {b, r, t, l}); }
    // A null pen in slot 0, selected, so that fills are exact.
    WmfWriter& nullPen() { return pen(5, 0, 0).select(0); }

    // Works on a copy of the records, so one writer can be finished more than once, with and
    // without the end record.
    QByteArray finish(bool withEof = true) const
    {
        QByteArray out;
        QByteArray head;
        put16(head, 0xCDD7);
        put16(head, 0x9AC6);
        put16(head, 0);
        for (std::int16_t v : box_)
            put16(head, std::uint16_t(v));
        put16(head, 1440);
        put16(head, 0);
        put16(head, 0);
        std::uint16_t sum = 0;
        // The checksum is the XOR of the ten words before it, so it has to be computed before it
        // is appended itself.
        for (int i = 0; i < 10; ++i)
            sum ^= std::uint16_t(std::uint8_t(head[2 * i]) | (std::uint8_t(head[2 * i + 1]) << 8));
        put16(head, sum);
        out += head;
        QByteArray body = records_;
        if (withEof) {
            // The end record has no parameters: a size of 3 words and function 0.
            put16(body, 3);
            put16(body, 0);
            put16(body, 0);
        }
        // Counts the 9-word metafile header and the body, but not the 22-byte placeable header in
        // front. With just the end record it is 9 + 3 = 12.
        const std::uint32_t words = std::uint32_t(9 + body.size() / 2);
        put16(out, 1);  // memory metafile
        put16(out, 9);
        put16(out, 0x0300);
        put16(out, words & 0xFFFF);
        put16(out, words >> 16);
        put16(out, objects_);
        put16(out, 0x100);
        put16(out, 0);
        put16(out, 0);
        out += body;
        return out;
    }

    // Inside the class this hides the free put16, so the members' calls come here; the bytes are
    // the same.
    static void put16(QByteArray& b, unsigned v)
    {
        b.append(char(v & 0xFF));
        b.append(char((v >> 8) & 0xFF));
    }

private:
    std::int16_t box_[4];
    std::uint16_t objects_;
    // Holds records alone, since the header needs their total size and is built in finish.
    QByteArray records_;
};

// One image of an icon directory.
struct Entry {
    int width, height;  // as the directory says (256 is written as 0)
    // Written to the directory as given and not compared with the depth inside data, so the two
    // can be made to disagree.
    int dirBits;
    QByteArray data;
};

// Type 1 marks an icon and 2 a cursor.
inline QByteArray iconFile(const std::vector<Entry>& entries, int type = 1)
{
    QByteArray f;
    put16(f, 0);
    put16(f, unsigned(type));
    put16(f, unsigned(entries.size()));
    // Image data starts after the 6-byte header and 16 bytes per entry. With two entries the first
    // image is at 38, and if it takes 100 bytes the second is at 138.
    std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
    for (const Entry& e : entries) {
        put8(f, e.width == 256 ? 0 : unsigned(e.width));
        put8(f, e.height == 256 ? 0 : unsigned(e.height));
        put8(f, 0);
        put8(f, 0);
        put16(f, 1);
        put16(f, unsigned(e.dirBits));
        put32(f, std::uint32_t(e.data.size()));
        put32(f, offset);
        offset += std::uint32_t(e.data.size());
    }
    // The data must follow in directory order without gaps, or the offsets written above would
    // point elsewhere.
    for (const Entry& e : entries)
        f += e.data;
    return f;
}

} // namespace codec_fixtures
