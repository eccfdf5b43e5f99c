// TIFF variants converted by our own code from their samples.
//
// Takes: integer samples of 1 to 24 and of 32 bits, unsigned or signed, and floating-point
// samples of 16, 32 and 64 bits, in strips or tiles, contiguous or in separate planes; grey
// (min-is-black and min-is-white), RGB, CMYK (ink set CMYK: 8 and 16-bit, and JPEG-compressed
// with any sampling, YCCK and Adobe's inverted convention; to sRGB through the file's CMYK
// profile, or the press profile without one), CIE L*a*b* and ICC L*a*b* of 8 and 16
// bits (to sRGB, from the file's white point, D50 without one), and JPEG-compressed YCbCr
// (with the file's coefficients and reference black and white); an alpha extra sample,
// associated or not.
// Scaling to 8 bits: integers of up to 24 bits over their type's range (signed ones from the
// most negative value up); 32-bit integers and floating point over SMinSampleValue to
// SMaxSampleValue when the file gives them; else 32-bit integers over the range the picture's
// colour samples take, and floating point over 0.0 to 1.0, clamped (alpha always so).
#include "imaging/codecs/tiff_samples.h"

#include "imaging/codecs/colour_transform.h"
#include "imaging/codecs/jpeg_samples.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace imaging::codecs {
namespace {

// What the tags say about how samples are stored, gathered once by layoutOf so that the choice of
// reader and the reading itself judge the same values. Bands and Converter hold references to it,
// so it must outlive both.
struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bps = 1, spp = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    bool tiled = false;
    // unitH is also the height of the bands that forEachRun asks for, so each band is one strip or
    // one row of tiles.
    std::uint32_t unitW = 0, unitH = 0;  // a tile's size, or the width and rows of a strip
    int colours = 1;
    int alpha = -1;  // the alpha sample's index, or -1
    bool associated = false;
    bool ownJpeg = false;  // JPEG data decoded here, not by libtiff
};

// Counts the colour samples that come before any extra ones. Zero marks a photometric
// interpretation not converted here and makes needsOwnConversion decline the file.
int coloursOf(std::uint16_t photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: return 1;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_YCBCR: return 3;
    case PHOTOMETRIC_SEPARATED: return 4;
    default: return 0;
    }
}

Layout layoutOf(TIFF* tif)
{
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    // This tag has no default in libtiff, so a file without it is taken as RGB from three samples
    // a pixel up, and as grey below that.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    l.tiled = TIFFIsTiled(tif);
    if (l.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.unitW);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.unitH);
    } else {
        l.unitW = l.width;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.unitH);
        // Without the tag libtiff reports the largest 32-bit number, meaning a single strip; the
        // limit turns that into the picture's height, so that buffers are sized by real rows.
        l.unitH = std::min(l.unitH, l.height);
    }
    l.colours = coloursOf(l.photometric);
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    // Just the first extra sample is considered as alpha. It directly follows the colours, so its
    // index equals their count: 3 for RGB with four samples. Extra samples of another kind are
    // stepped over through spp.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && kinds && l.spp > l.colours
        && (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        l.alpha = l.colours;
        l.associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    l.ownJpeg = l.compression == COMPRESSION_JPEG
                && (l.photometric == PHOTOMETRIC_SEPARATED || l.photometric == PHOTOMETRIC_YCBCR);
    return l;
}

// The depths are those unpack turns into numbers: 8, 16, 24 and 32 bits as whole bytes, the others
// up to 24 through its bit loop.
bool integerDepthWeRead(const Layout& l)
{
    return (l.format == SAMPLEFORMAT_UINT || l.format == SAMPLEFORMAT_INT) && ((l.bps >= 1 && l.bps <= 24) || l.bps == 32);
}

// unpack reads 64-bit samples as double without looking at the format, so that depth may be
// accepted for floating point but not for integers.
bool floatDepthWeRead(const Layout& l)
{
    return l.format == SAMPLEFORMAT_IEEEFP && (l.bps == 16 || l.bps == 32 || l.bps == 64);
}

// ---- samples as numbers ----

double halfToDouble(std::uint16_t h)
{
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    // Exponent 0 holds zero and the subnormal numbers, which have no implied leading bit: the
    // mantissa simply counts steps of 2^-24.
    if (exponent == 0)
        return sign * std::ldexp(mantissa, -24);
    // These values may reach the converter: measure skips them, and unit turns NaN into 0 and
    // clamps the infinities to the ends of the range.
    if (exponent == 31)
        return mantissa ? std::numeric_limits<double>::quiet_NaN() : sign * std::numeric_limits<double>::infinity();
    // The implied leading bit is worth 1024 mantissa steps, and 25 is the exponent's bias of 15
    // plus the mantissa's 10 bits. 0x3c00 has exponent 15 and mantissa 0, so it gives 1024 * 2^-10
    // = 1.
    return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

// Samples first .. first + count - 1 of a row as libtiff hands them (whole bytes in the
// machine's order for 16, 24, 32 and 64 bits, a stream of bits from the high one down
// otherwise), into every stride-th of out.
void unpack(const std::uint8_t* row, std::size_t first, std::size_t count, const Layout& l, double* out,
            std::size_t stride)
{
    const bool isSigned = l.format == SAMPLEFORMAT_INT;
    const bool isFloat = l.format == SAMPLEFORMAT_IEEEFP;
    // first and count are in samples, not pixels; for contiguous data the caller has already
    // multiplied them by spp.
    for (std::size_t i = first; i < first + count; ++i, out += stride) {
        switch (l.bps) {
        case 8:
            *out = isSigned ? double(std::int8_t(row[i])) : double(row[i]);
            // Inside the switch, continue goes on to the for loop's own step, which moves both i
            // and out.
            continue;
        case 16: {
            std::uint16_t v;
            // Copying the bytes avoids any demand on the row's alignment and any reading through a
            // pointer of the wrong type.
            std::memcpy(&v, row + 2 * i, 2);
            *out = isFloat ? halfToDouble(v) : isSigned ? double(std::int16_t(v)) : double(v);
            continue;
        }
        case 24: {
            // No 3-byte integer type exists, so the value is put together by hand in the machine's
            // byte order. A signed sample with its top bit set has 2^24 taken off: 0xffffff
            // becomes 16777215 - 16777216 = -1.
            const std::uint8_t* p = row + 3 * i;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
#else
            std::uint32_t v = std::uint32_t(p[2]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[0]) << 16;
#endif
            *out = isSigned && (v & 0x800000u) ? double(std::int32_t(v)) - 16777216.0 : double(v);
            continue;
        }
        case 32: {
            std::uint32_t v;
            std::memcpy(&v, row + 4 * i, 4);
            // The same four bytes are viewed as a float; the sample format then decides which of
            // the views counts.
            float f;
            std::memcpy(&f, &v, 4);
            *out = isFloat ? double(f) : isSigned ? double(std::int32_t(v)) : double(v);
            continue;
        }
        case 64: {
            double d;
            std::memcpy(&d, row + 8 * i, 8);
            *out = d;
            continue;
        }
        default: {
            // Position of the sample's first bit in the row. With 12 bits, sample 1 starts at bit
            // 12: the loop takes the low 4 bits of byte 1, then all 8 of byte 2, and v grows from
            // the high end.
            std::uint64_t bit = std::uint64_t(i) * l.bps;
            std::uint32_t v = 0;
            for (int left = l.bps; left > 0;) {
                const int avail = 8 - int(bit & 7);
                const int take = std::min(avail, left);
                v = (v << take) | ((row[bit >> 3] >> (avail - take)) & ((1u << take) - 1));
                bit += std::uint64_t(take);
                left -= take;
            }
            // Two's complement for any width: with 4 bits top is 8, so 15 becomes 15 - 16 = -1.
            const std::uint32_t top = 1u << (l.bps - 1);
            *out = isSigned && (v & top) ? double(v) - 2.0 * top : double(v);
            continue;
        }
        }
    }
}

// ---- reading, one band of rows (a strip's or a row of tiles) at a time ----

class Bands {
public:
    Bands(TIFF* tif, const Layout& l, std::span<const std::uint8_t> file) : tif_(tif), l_(l), file_(file)
    {
        // Separate planes are read one after another with one sample a pixel each. JPEG decoded
        // here counts as a single contiguous plane.
        planes_ = l.planar == PLANARCONFIG_SEPARATE && !l.ownJpeg ? l.spp : 1;
        perPlane_ = planes_ > 1 ? 1 : l.spp;
        // Rows start on a whole byte, so the bits are rounded up: 5 grey pixels of 12 bits are 60
        // bits and take 8 bytes. The product is formed in 64 bits because width times samples
        // times depth can exceed 32.
        rowBytes_ = (std::uint64_t(l.width) * perPlane_ * l.bps + 7) / 8;
        if (l.ownJpeg) {
            std::uint32_t count = 0;
            void* tables = nullptr;
            // A TIFF may keep the quantisation and Huffman tables shared by its JPEG strips in
            // this tag, and the strips cannot be decoded without them. The memory stays libtiff's;
            // tables_ is just a view of it.
            if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &count, &tables) && tables && count > 0)
                tables_ = {static_cast<const std::uint8_t*>(tables), count};
        }
    }

    // The bytes of one band of every plane, allocated whole before it is read.
    std::uint64_t bandBytes() const { return rowBytes_ * std::max<std::uint32_t>(1, l_.unitH) * std::uint64_t(planes_); }

    // Makes rows y0 .. y0 + rows - 1 ready; false with error where the file's data fails.
    bool read(std::uint32_t y0, std::uint32_t rows, QString& error)
    {
        rows_ = rows;
        data_.resize(planes_);
        for (int p = 0; p < planes_; ++p) {
            std::vector<std::uint8_t>& band = data_[std::size_t(p)];
            // Each band starts from zeros, so no bytes of the band before it remain.
            band.assign(std::size_t(rowBytes_ * rows), 0);
            const bool ok = l_.ownJpeg ? readJpeg(y0, rows, band, error)
                            : l_.tiled  ? readTiles(y0, rows, p, band, error)
                                        : readStrip(y0, rows, p, band, error);
            if (!ok)
                return false;
        }
        return true;
    }

    // The samples of pixels x0 .. x0 + count - 1 of row y (of the band) as numbers, spp a pixel.
    void samples(std::uint32_t y, std::uint32_t x0, std::uint32_t count, double* out) const
    {
        // A contiguous row is unpacked in one go; separate planes are interleaved by starting
        // plane p at out + p and stepping by spp. Green of pixel 2 in an RGB file thus lands in
        // out[1 + 2 * 3]. Either way the converter sees the same order.
        for (int p = 0; p < planes_; ++p) {
            const std::uint8_t* row = data_[std::size_t(p)].data() + std::size_t(rowBytes_ * y);
            if (planes_ == 1)
                unpack(row, std::size_t(x0) * l_.spp, std::size_t(count) * l_.spp, l_, out, 1);
            else
                unpack(row, x0, count, l_, out + p, l_.spp);
        }
    }

private:
    bool readStrip(std::uint32_t y0, std::uint32_t rows, int plane, std::vector<std::uint8_t>& band, QString& error)
    {
        // y0 must be the first row of a strip, because the decoded data is placed from the start
        // of the band; forEachRun ensures it by stepping in whole strips.
        const std::uint32_t strip = TIFFComputeStrip(tif_, y0, std::uint16_t(plane));
        const tmsize_t got = TIFFReadEncodedStrip(tif_, strip, band.data(), tmsize_t(band.size()));
        // A strip that decodes to fewer bytes than its rows need counts as failed. The last strip
        // is held to the picture's remaining rows, not to the full strip height.
        if (got < 0 || std::uint64_t(got) < rowBytes_ * rows) {
            error = QStringLiteral("Strip %1 cannot be read").arg(strip);
            return false;
        }
        return true;
    }

    bool readTiles(std::uint32_t y0, std::uint32_t rows, int plane, std::vector<std::uint8_t>& band, QString& error)
    {
        // Tiles are decoded at full size, also where they stick out over the right or lower edge,
        // so they go through a buffer of their own and the part inside the picture is copied.
        const std::uint64_t tileRow = std::uint64_t(TIFFTileRowSize64(tif_));
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize64(tif_)));
        for (std::uint32_t x = 0; x < l_.width; x += l_.unitW) {
            const std::uint64_t bitOffset = std::uint64_t(x) * perPlane_ * l_.bps;
            const std::uint32_t index = TIFFComputeTile(tif_, x, y0, 0, std::uint16_t(plane));
            // Rows are joined by copying bytes, so a tile has to start on a whole byte of the
            // band's row. One that does not is refused before it is read.
            if (bitOffset % 8 != 0 || TIFFReadEncodedTile(tif_, index, tile.data(), tmsize_t(tile.size())) < 0) {
                error = QStringLiteral("Tile %1 cannot be read").arg(index);
                return false;
            }
            const std::uint64_t at = bitOffset / 8;
            // The last tile in a row may reach past the picture. With 8-bit grey, a width of 100
            // and tiles of 64, the second one starts at byte 64 and gives min(64, 36) = 36 bytes.
            const std::size_t n = std::size_t(std::min(tileRow, rowBytes_ - at));
            for (std::uint32_t y = 0; y < rows && y < l_.unitH; ++y)
                std::memcpy(band.data() + std::size_t(rowBytes_ * y + at), tile.data() + std::size_t(tileRow * y), n);
        }
        return true;
    }

    // JPEG strips and tiles through our own decoder, so that the colour conversion is ours.
    bool readJpeg(std::uint32_t y0, std::uint32_t rows, std::vector<std::uint8_t>& band, QString& error)
    {
        const JpegSamples kind = l_.photometric == PHOTOMETRIC_SEPARATED ? JpegSamples::Cmyk : JpegSamples::YCbCr;
        // Bytes a pixel as well as samples a pixel, since needsOwnConversion admits JPEG data here
        // at 8 bits only.
        const std::size_t px = std::size_t(l_.spp);
        for (std::uint32_t x = 0; x < l_.width; x += l_.unitW) {
            // A strip's unitW is the picture's width, so for strips this loop runs once.
            const std::uint32_t index = l_.tiled ? TIFFComputeTile(tif_, x, y0, 0, 0) : TIFFComputeStrip(tif_, y0, 0);
            const std::uint64_t offset = TIFFGetStrileOffset(tif_, index);
            const std::uint64_t length = TIFFGetStrileByteCount(tif_, index);
            // The length is compared with what remains after offset, because the sum of two 64-bit
            // values from the file could wrap around.
            if (offset > file_.size() || length > file_.size() - offset) {
                error = QStringLiteral("Strip %1 lies outside the file").arg(index);
                return false;
            }
            const JpegSampleResult j = decodeJpegSamples(tables_, file_.subspan(std::size_t(offset), std::size_t(length)),
                                                         kind, int(l_.unitW), int(l_.unitH));
            // The decoded picture may be larger than its place, and the surplus columns and rows
            // are left out; a smaller one is an error, as there would be nothing to fill the gap
            // with. Its own width, not unitW, is the step between source rows below.
            const std::uint32_t wanted = std::min(l_.unitW, l_.width - x);
            if (!j.ok || std::uint32_t(j.width) < wanted || std::uint32_t(j.height) < rows) {
                error = j.ok ? QStringLiteral("Strip %1 is smaller than its place").arg(index) : j.error;
                return false;
            }
            for (std::uint32_t y = 0; y < rows; ++y)
                std::memcpy(band.data() + std::size_t(rowBytes_ * y) + x * px,
                            j.samples.data() + std::size_t(y) * std::size_t(j.width) * px, wanted * px);
        }
        return true;
    }

    TIFF* tif_;
    const Layout& l_;
    // The whole file's bytes, which readJpeg needs because it takes the compressed data directly
    // instead of through libtiff.
    std::span<const std::uint8_t> file_;
    std::span<const std::uint8_t> tables_;
    int planes_ = 1;
    int perPlane_ = 1;
    std::uint64_t rowBytes_ = 0;
    std::uint32_t rows_ = 0;
    // One buffer for each plane, holding the rows of the current band; the next read overwrites
    // them.
    std::vector<std::vector<std::uint8_t>> data_;
};

// Calls use(y, x0, count, samples) for every row from the top, a run of pixels at a time;
// false with error where the data fails.
template <typename Use>
bool forEachRun(TIFF* tif, const Layout& l, std::span<const std::uint8_t> file, QString& error, Use use)
{
    // Samples converted at a time, whole pixels: rows can be very long, and a file may claim
    // thousands of samples a pixel.
    constexpr std::uint32_t kSamples = 4096 * 4;
    const std::uint32_t run = std::max<std::uint32_t>(1, kSamples / std::max<std::uint32_t>(1, l.spp));
    Bands bands(tif, l, file);
    std::vector<double> samples(std::size_t(run) * l.spp);
    const std::uint32_t step = std::max<std::uint32_t>(1, l.unitH);
    for (std::uint32_t y0 = 0; y0 < l.height; y0 += step) {
        const std::uint32_t rows = std::min(step, l.height - y0);
        if (!bands.read(y0, rows, error))
            return false;
        for (std::uint32_t y = 0; y < rows; ++y)
            for (std::uint32_t x0 = 0; x0 < l.width; x0 += run) {
                const std::uint32_t count = std::min(run, l.width - x0);
                bands.samples(y, x0, count, samples.data());
                use(y0 + y, x0, count, samples.data());
            }
    }
    return true;
}

// ---- colour ----

struct Matrix {
    double m[3][3];
    // in and out must be different arrays: out[0] is written while in[0] is still needed for the
    // other rows.
    void apply(const double in[3], double out[3]) const
    {
        for (int r = 0; r < 3; ++r)
            out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
    }
};

// The product applies b first and then a, as vectors are columns.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix c{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            c.m[r][k] = a.m[r][0] * b.m[0][k] + a.m[r][1] * b.m[1][k] + a.m[r][2] * b.m[2][k];
    return c;
}

// XYZ relative to white (x, y chromaticity) to linear sRGB, through Bradford's adaptation to D65.
Matrix labWhiteToSrgb(double wx, double wy)
{
    static constexpr Matrix bradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    static constexpr Matrix bradfordInverse{
        {{0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}}};
    static constexpr Matrix xyzToSrgb{
        {{3.2404542, -1.5371385, -0.4985314}, {-0.9692660, 1.8760108, 0.0415560}, {0.0556434, -0.2040259, 1.0572252}}};
    // The white point's XYZ with Y set to 1; wy must not be 0, which the converter checks before
    // passing a file's value. For D50 (0.3457, 0.3585) this gives about 0.964, 1 and 0.825.
    const double from[3] = {wx / wy, 1.0, (1.0 - wx - wy) / wy};
    const double d65[3] = {0.95047, 1.0, 1.08883};
    double coneFrom[3], coneTo[3];
    bradford.apply(from, coneFrom);
    bradford.apply(d65, coneTo);
    // Each cone response is scaled by the ratio of the two whites, so that the file's white lands
    // exactly on D65 and comes out as neutral sRGB white.
    Matrix scale{};
    for (int i = 0; i < 3; ++i)
        scale.m[i][i] = coneTo[i] / coneFrom[i];
    // Lab gives XYZ as fractions of the white's, so the white's own XYZ comes first.
    Matrix white{};
    for (int i = 0; i < 3; ++i)
        white.m[i][i] = from[i];
    // Read from right to left: fractions of white to XYZ, to cone responses, adapted to D65, back
    // to XYZ, to linear sRGB. Folding all into one matrix leaves a single multiplication for each
    // pixel.
    return multiply(xyzToSrgb, multiply(bradfordInverse, multiply(scale, multiply(bradford, white))));
}

// Clamping comes first because Lab colours can lie outside sRGB, and a negative base with a
// fractional power would give NaN.
double srgbEncode(double linear)
{
    const double v = std::clamp(linear, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// Clamps as well as rounds, since YCbCr conversion and division by alpha can leave 0..1. A half
// rounds up: 0.5 gives 127.5 and so 128.
int to8(double unit)
{
    return int(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

class Converter {
public:
    Converter(TIFF* tif, const Layout& l) : l_(l)
    {
        if (l.photometric == PHOTOMETRIC_SEPARATED) {
            std::uint32_t length = 0;
            const std::uint8_t* profile = nullptr;
            QByteArray own;
            if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &profile) && profile)
                own = colourSpaceOfProfile({profile, length}, ProfileColours::Cmyk).icc;
            cmyk_ = cmykTransform(own, false);
        }
        if (l.photometric == PHOTOMETRIC_CIELAB || l.photometric == PHOTOMETRIC_ICCLAB) {
            double wx = 0.3457, wy = 0.3585;  // D50
            float* white = nullptr;
            if (TIFFGetField(tif, TIFFTAG_WHITEPOINT, &white) && white && white[1] > 0.01f && white[0] > 0.0f
                && white[0] + white[1] < 1.0f) {
                wx = white[0];
                wy = white[1];
            }
            lab_ = labWhiteToSrgb(wx, wy);
        }
        if (l.photometric == PHOTOMETRIC_YCBCR) {
            float* luma = nullptr;
            float* reference = nullptr;
            if (TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRCOEFFICIENTS, &luma) && luma && luma[1] > 0.0f)
                std::copy_n(luma, 3, kr_kg_kb_);
            if (TIFFGetFieldDefaulted(tif, TIFFTAG_REFERENCEBLACKWHITE, &reference) && reference)
                std::copy_n(reference, 6, reference_);
        }
        if (l.format == SAMPLEFORMAT_IEEEFP) {
            alphaLo_ = 0.0;
            alphaHi_ = 1.0;
        } else if (l.format == SAMPLEFORMAT_INT) {
            alphaLo_ = 0.0;
            alphaHi_ = std::ldexp(1.0, l.bps - 1) - 1.0;
        } else {
            alphaLo_ = 0.0;
            alphaHi_ = std::ldexp(1.0, l.bps) - 1.0;
        }
        if (l.format != SAMPLEFORMAT_IEEEFP && l.bps <= 24) {
            lo_ = l.format == SAMPLEFORMAT_INT ? -std::ldexp(1.0, l.bps - 1) : 0.0;
            hi_ = lo_ + std::ldexp(1.0, l.bps) - 1.0;
            fixed_ = true;
        } else {
            double smin = 0, smax = 0;
            if (TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &smin) && TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &smax)
                && std::isfinite(smin) && std::isfinite(smax) && smax > smin) {
                lo_ = smin;
                hi_ = smax;
                fixed_ = true;
            } else if (l.format == SAMPLEFORMAT_IEEEFP) {
                // Floating-point light is 0.0 to 1.0 by convention; brighter values are clipped,
                // not the picture stretched to its own range.
                lo_ = 0.0;
                hi_ = 1.0;
                fixed_ = true;
            }
        }
    }

    // Lab samples have a scale of their own and do not use lo_ and hi_, so for them the extra pass
    // over the file is spared.
    bool needsRange() const { return !fixed_ && !isLab(); }

    // Widens the range over the colour samples of count pixels.
    void measure(const double* s, std::uint32_t count)
    {
        // All colour samples share one range, which keeps the balance between the channels; extra
        // samples are left out.
        for (std::uint32_t x = 0; x < count; ++x)
            for (int c = 0; c < l_.colours; ++c) {
                const double v = s[std::size_t(x) * l_.spp + std::size_t(c)];
                // A single infinity would otherwise stretch the range until all finite values fell
                // together.
                if (std::isfinite(v)) {
                    seenLo_ = std::min(seenLo_, v);
                    seenHi_ = std::max(seenHi_, v);
                }
            }
    }

    void finishRange()
    {
        if (seenHi_ > seenLo_) {
            lo_ = seenLo_;
            hi_ = seenHi_;
        } else {
            // One value everywhere (or none): shown on 0..it.
            lo_ = 0.0;
            hi_ = seenHi_ > 0.0 ? seenHi_ : 1.0;
        }
    }

    void run(const double* s, std::uint32_t count, QRgb* out) const
    {
        if (cmyk_) {
            runCmyk(s, count, out);
            return;
        }
        for (std::uint32_t x = 0; x < count; ++x, s += l_.spp)
            out[x] = pixel(s);
    }

    // The picture's numbers once converted: CMYK goes to sRGB; the rest is as stored.
    bool madeSrgb() const { return cmyk_ != nullptr; }

private:
    // Inks through the colour transform, a run at a time.
    void runCmyk(const double* s, std::uint32_t count, QRgb* out) const
    {
        std::vector<std::uint8_t> inks(std::size_t(count) * 4);
        for (std::uint32_t x = 0; x < count; ++x, s += l_.spp) {
            const double a = l_.alpha < 0 ? 1.0 : alpha(s);
            for (int c = 0; c < 4; ++c) {
                const double v = unit(s[c]);
                inks[std::size_t(x) * 4 + std::size_t(c)] = std::uint8_t(to8(l_.associated ? (a > 0.0 ? v / a : 0.0) : v));
            }
            if (l_.alpha >= 0)
                out[x] = QRgb(to8(a)) << 24;
        }
        std::vector<QRgb> colours(count);
        cmyk_->convertCmyk(inks.data(), colours.data(), count);
        for (std::uint32_t x = 0; x < count; ++x)
            out[x] = l_.alpha < 0 ? colours[x] : (colours[x] & 0x00FFFFFFu) | (out[x] & 0xFF000000u);
    }

    double alpha(const double* s) const
    {
        return std::isnan(s[l_.alpha]) ? 0.0 : std::clamp((s[l_.alpha] - alphaLo_) / (alphaHi_ - alphaLo_), 0.0, 1.0);
    }

    bool isLab() const { return l_.photometric == PHOTOMETRIC_CIELAB || l_.photometric == PHOTOMETRIC_ICCLAB; }

    // NaN is caught first, as clamp would let it through. An 8-bit signed 0 gives 128 / 255, about
    // 0.502.
    double unit(double v) const { return std::isnan(v) ? 0.0 : std::clamp((v - lo_) / (hi_ - lo_), 0.0, 1.0); }

    QRgb pixel(const double* s) const
    {
        double rgb[3];
        switch (l_.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: {
            const double g = unit(s[0]);
            rgb[0] = rgb[1] = rgb[2] = l_.photometric == PHOTOMETRIC_MINISWHITE ? 1.0 - g : g;
            break;
        }
        case PHOTOMETRIC_SEPARATED: {
            // Samples are amounts of ink, so each colour is what its ink leaves, dimmed by black:
            // cyan 0.2 and black 0.5 give red 0.8 * 0.5 = 0.4.
            const double k = 1.0 - unit(s[3]);
            for (int c = 0; c < 3; ++c)
                rgb[c] = (1.0 - unit(s[c])) * k;
            break;
        }
        case PHOTOMETRIC_YCBCR: ycbcr(s, rgb); break;
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB: lab(s, rgb); break;
        default:
            for (int c = 0; c < 3; ++c)
                rgb[c] = unit(s[c]);
            break;
        }
        // qRgb sets alpha to 255, which lets readBySamples relabel the finished image as RGB32.
        if (l_.alpha < 0)
            return qRgb(to8(rgb[0]), to8(rgb[1]), to8(rgb[2]));
        const double a = std::isnan(s[l_.alpha]) ? 0.0
                                                 : std::clamp((s[l_.alpha] - alphaLo_) / (alphaHi_ - alphaLo_), 0.0, 1.0);
        // Associated colours are already multiplied by alpha, while the ARGB32 image holds them
        // unmultiplied: 0.25 at alpha 0.5 becomes 0.5. Where alpha is 0 the colour is lost, and
        // black avoids the division.
        if (l_.associated)
            for (double& c : rgb)
                c = a > 0.0 ? c / a : 0.0;
        return qRgba(to8(rgb[0]), to8(rgb[1]), to8(rgb[2]), to8(a));
    }

    void ycbcr(const double* s, double rgb[3]) const
    {
        // Pairs of black and white reference for Y, Cb and Cr. With the defaults, chroma 128 gives
        // 0 and 255 gives 127 / 255, so one step of chroma weighs as much as one step of Y.
        const double* rb = reference_;
        const double y = (s[0] - rb[0]) / (rb[1] - rb[0]);
        const double cb = (s[1] - rb[2]) / (rb[3] - rb[2]) * (127.0 / 255.0);
        const double cr = (s[2] - rb[4]) / (rb[5] - rb[4]) * (127.0 / 255.0);
        const double kr = kr_kg_kb_[0], kg = kr_kg_kb_[1], kb = kr_kg_kb_[2];
        rgb[0] = y + cr * (2.0 - 2.0 * kr);
        rgb[2] = y + cb * (2.0 - 2.0 * kb);
        // Green is solved from Y = kr R + kg G + kb B, so red and blue must be ready, and not yet
        // clamped. The default coefficients make the factors above 1.402 and 1.772.
        rgb[1] = (y - kr * rgb[0] - kb * rgb[2]) / kg;
    }

    void lab(const double* s, double rgb[3]) const
    {
        double L, a, b;
        // Floating-point samples are taken as L*, a* and b* themselves, without scaling.
        if (l_.format == SAMPLEFORMAT_IEEEFP) {
            L = s[0];
            a = s[1];
            b = s[2];
        } else {
            const double full = std::ldexp(1.0, l_.bps);
            // L* spans the whole unsigned range, so 255 in 8 bits is 100.
            L = s[0] * 100.0 / (full - 1.0);
            if (l_.photometric == PHOTOMETRIC_ICCLAB) {
                // ICC Lab stores a* and b* with an offset: 128 in 8 bits and 32768 in 16 bits both
                // give 0.
                a = s[1] * 256.0 / full - 128.0;
                b = s[2] * 256.0 / full - 128.0;
            } else {
                // CIE L*a*b* keeps a* and b* signed, whatever the sample format says.
                auto signedOf = [&](double v) { return v >= full / 2 ? v - full : v; };
                // With 8 bits, 200 is at or above 128 and becomes -56. Samples already unpacked as
                // signed lie below half of full and pass unchanged.
                a = signedOf(s[1]) * 256.0 / full;
                b = signedOf(s[2]) * 256.0 / full;
            }
        }
        // Undoes Lab's cube root, with the straight segment that replaces it near black. L* = 50
        // gives fy = 66 / 116, about 0.569, and a Y of about 0.184 of the white's.
        auto f = [](double t) { return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0); };
        const double fy = (L + 16.0) / 116.0;
        const double xyz[3] = {f(fy + a / 500.0), f(fy), f(fy - b / 200.0)};
        double linear[3];
        lab_.apply(xyz, linear);
        for (int c = 0; c < 3; ++c)
            rgb[c] = srgbEncode(linear[c]);
    }

    const Layout& l_;
    double lo_ = 0.0, hi_ = 1.0;
    bool fixed_ = false;
    double seenLo_ = std::numeric_limits<double>::infinity();
    double seenHi_ = -std::numeric_limits<double>::infinity();
    double alphaLo_ = 0.0, alphaHi_ = 1.0;
    Matrix lab_{};
    double kr_kg_kb_[3] = {0.299, 0.587, 0.114};
    double reference_[6] = {0, 255, 128, 255, 128, 255};
    std::shared_ptr<const ColourTransform> cmyk_;  // CMYK inks to sRGB
};

} // namespace

bool needsOwnConversion(TIFF* tif)
{
    const Layout l = layoutOf(tif);
    if (l.colours == 0 || l.spp < l.colours)
        return false;
    if (l.compression == COMPRESSION_JPEG && l.photometric != PHOTOMETRIC_SEPARATED && l.photometric != PHOTOMETRIC_YCBCR)
        return false;  // libtiff's RGBA interface does well by the rest of JPEG
    if (l.ownJpeg) {
        if (l.bps != 8 || l.planar != PLANARCONFIG_CONTIG || l.spp != l.colours)
            return false;
        if (l.photometric == PHOTOMETRIC_SEPARATED) {
            std::uint16_t inks = INKSET_CMYK;
            TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
            return inks == INKSET_CMYK;
        }
        return true;
    }
    if (l.photometric == PHOTOMETRIC_YCBCR)
        return false;  // subsampled data in its own packing: libtiff's interface reads it
    if (l.format == SAMPLEFORMAT_INT || l.format == SAMPLEFORMAT_IEEEFP)
        return integerDepthWeRead(l) || floatDepthWeRead(l);
    const bool libtiffDepth = l.bps == 1 || l.bps == 2 || l.bps == 4 || l.bps == 8 || l.bps == 16;
    if (!libtiffDepth)
        return integerDepthWeRead(l);
    if (l.photometric == PHOTOMETRIC_SEPARATED) {
        std::uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
        return (l.bps == 8 || l.bps == 16) && inks == INKSET_CMYK;  // through a profile, not libtiff's formula
    }
    return (l.photometric == PHOTOMETRIC_CIELAB || l.photometric == PHOTOMETRIC_ICCLAB) && l.bps >= 8;
}

TiffPicture readBySamples(TIFF* tif, const DecodeOptions& options, std::span<const std::uint8_t> file)
{
    TiffPicture r;
    const Layout l = layoutOf(tif);
    // A tile far larger than the picture would only make us allocate for nothing.
    const std::uint64_t unitPixels = std::uint64_t(l.unitW) * l.unitH;
    if (unitPixels == 0 || unitPixels > std::max<std::uint64_t>(4 * std::uint64_t(l.width) * l.height, 1u << 20)) {
        r.error = QStringLiteral("The strip or tile size is not usable");
        return r;
    }
    // A band larger than the largest picture at 8 bytes a pixel (libtiff's own limit), or one
    // of unpacked data larger than the whole file, is a size the file claims, not one it holds.
    const std::uint64_t band = Bands(tif, l, file).bandBytes();
    if (band > std::uint64_t(options.maxPixels) * 8 || (l.compression == COMPRESSION_NONE && band > file.size())) {
        r.error = QStringLiteral("The file is too short for its strip or tile size");
        return r;
    }
    Converter convert(tif, l);
    if (convert.needsRange()) {
        QString error;
        auto measure = [&](std::uint32_t, std::uint32_t, std::uint32_t count, const double* s) { convert.measure(s, count); };
        if (!forEachRun(tif, l, file, error, measure)) {
            r.error = error;
            return r;
        }
        convert.finishRange();
    }
    reserveMemory(options, std::int64_t(l.width) * l.height * 4);
    QImage image(int(l.width), int(l.height), QImage::Format_ARGB32);
    if (image.isNull()) {
        r.error = QStringLiteral("Out of memory");
        return r;
    }
    image.fill(0);  // rows a failed read does not reach stay transparent
    r.ok = forEachRun(tif, l, file, r.error, [&](std::uint32_t y, std::uint32_t x0, std::uint32_t count, const double* s) {
        convert.run(s, count, reinterpret_cast<QRgb*>(image.scanLine(int(y))) + x0);
    });
    if (r.ok && l.alpha < 0)
        image.reinterpretAsFormat(QImage::Format_RGB32);
    r.image = image;
    r.srgb = convert.madeSrgb();
    return r;
}

} // namespace imaging::codecs
