// Colour transforms through Little CMS and the cache that shares them (colour_transform.h).
//
// Each transform has an engine context of its own, whose error log is the transform's; it is
// made without the one-pixel cache, so cmsDoTransform may run on it from any number of threads.
// Grey profiles become a table of 256 colours at once: a grey sample has no more values.
#include "imaging/codecs/colour_transform.h"

#include "imaging/codecs/lcms_context.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace imaging::codecs {

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// QImage's 32-bit pixels are 0xAARRGGBB words: B, G, R, A in memory here.
constexpr cmsUInt32Number kPixelFormat = TYPE_BGRA_8;
#else
constexpr cmsUInt32Number kPixelFormat = TYPE_ARGB_8;
#endif

enum class Mode { Rgb, Grey, Cmyk, CmykInverted };

cmsColorSpaceSignature engineSpace(Mode mode)
{
    switch (mode) {
    case Mode::Rgb: return cmsSigRgbData;
    case Mode::Grey: return cmsSigGrayData;
    case Mode::Cmyk:
    case Mode::CmykInverted: break;
    }
    return cmsSigCmykData;
}

const QByteArray& srgbProfileBytes()
{
    static const QByteArray bytes = [] {
        LcmsContext context;
        const LcmsProfile srgb(cmsCreate_sRGBProfileTHR(context.get()));
        cmsUInt32Number length = 0;
        if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &length))
            return QByteArray();
        QByteArray out(qsizetype(length), '\0');
        return cmsSaveProfileToMem(srgb.get(), out.data(), &length) ? out : QByteArray();
    }();
    return bytes;
}

double srgbDecode(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// sRGB's colorants as a D50 profile states them.
constexpr double kSrgbColorants[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};

bool srgbLike(cmsHPROFILE p)
{
    if (cmsGetColorSpace(p) != cmsSigRgbData || !cmsIsMatrixShaper(p))
        return false;
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, colorants[c]));
        if (!xyz || std::abs(xyz->X - kSrgbColorants[c][0]) > 0.003 || std::abs(xyz->Y - kSrgbColorants[c][1]) > 0.003
            || std::abs(xyz->Z - kSrgbColorants[c][2]) > 0.003)
            return false;
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(p, curves[c]));
        if (!curve)
            return false;
        for (int i = 0; i <= 64; ++i) {
            const double v = i / 64.0;
            if (std::abs(cmsEvalToneCurveFloat(curve, cmsFloat32Number(v)) - srgbDecode(v)) > 0.002)
                return false;
        }
    }
    return true;
}

// The pixel loop is compiled twice on x86-64, once for processors that gather (AVX2), and the
// loader picks the one this processor runs. Not under ThreadSanitizer, whose instrumented
// resolver would run before its runtime is set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define PICTAVO_GATHER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PICTAVO_GATHER_CLONES
#endif

// Linear light is sampled this finely on the way out: a step is under a tenth of the first
// 8-bit sRGB step above black.
constexpr int kLinearBits = 13;
constexpr int kLinearSteps = 1 << kLinearBits;
// Fixed-point precision of the linear values and of the matrix, chosen so that a row of the
// matrix product stays within 32 bits for coefficients up to 8 (wider than any real gamut).
constexpr int kValueBits = 14, kMatrixBits = 12;

// MatrixShaper's tables (below) laid out for the byte and word permutes of processors with
// AVX-512 VBMI, 64 pixels at a time: gathers, a load for each table entry, hold its loop to
// about 2 ns a pixel, and a permute looks up 64 bytes or 32 words at once in tables that stay
// in the first-level cache. Each source curve is split into its low and high bytes (256
// entries each); each target curve becomes the thresholds where its output levels begin, so
// that a level is found by a binary search of eight compares, which gives exactly what the
// curve's table gives. The matrix is the same fixed point, in word multiply-adds.
// A byte's bits in reverse order.
constexpr int reversedBits(int byte)
{
    int r = 0;
    for (int i = 0; i < 8; ++i)
        r |= ((byte >> i) & 1) << (7 - i);
    return r;
}

struct PermuteTables {
    alignas(64) std::uint8_t low[3][256];
    alignas(64) std::uint8_t high[3][256];
    // Per channel, the thresholds each step of the search compares with, indexed by the level
    // bits it has decided, reversed: from the step that decides bit 6 to the one that decides
    // bit 0, 2, 4, 8, 16 and 32 words in a register of 32 each, then 64 and 128. Bit 7's single
    // threshold is in top.
    static constexpr int kSearchWords = 5 * 32 + 64 + 128;
    alignas(64) std::uint16_t search[3][kSearchWords];
    std::uint16_t top[3];
    alignas(64) std::uint8_t reverse[256];  // a byte's bits in reverse order
    // Each output channel's matrix row as word pairs for a multiply-add: red and green, then
    // blue and the rounding (against a word of 1).
    std::uint32_t redGreen[3], blueRound[3];
};

#if defined(__x86_64__) && defined(__GNUC__)
#define PICTAVO_PERMUTES __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni")))

bool permutesAvailable()
{
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                                  && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
    return available;
}

// Byte indices of the permutes that split 32 pixels into planes and put them back.
struct PlaneIndices {
    alignas(64) std::uint8_t blueGreen[64];  // blue of 32 pixels, then their green
    alignas(64) std::uint8_t red[64];        // red of 32 pixels, twice
    alignas(64) std::uint8_t joinBlueGreen[4][64];  // the planes' blue and green into 16 pixels
    alignas(64) std::uint8_t joinRed[4][64];        // and their red
};

constexpr PlaneIndices planeIndices()
{
    PlaneIndices p{};
    for (int j = 0; j < 64; ++j) {
        p.blueGreen[j] = std::uint8_t(j < 32 ? 4 * j : 4 * (j - 32) + 1);
        p.red[j] = std::uint8_t(4 * (j % 32) + 2);
    }
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 16; ++i) {
            p.joinBlueGreen[k][4 * i] = std::uint8_t(16 * k + i);
            p.joinBlueGreen[k][4 * i + 1] = std::uint8_t(64 + 16 * k + i);
            p.joinRed[k][4 * i + 2] = std::uint8_t(16 * k + i);
        }
    return p;
}

constexpr PlaneIndices kPlanes = planeIndices();

PICTAVO_PERMUTES inline __m512i load64(const void* p)
{
    return _mm512_load_si512(p);
}

// A 256-entry byte table looked up for 64 bytes: two permutes of 128 entries, chosen by bit 7.
PICTAVO_PERMUTES inline __m512i lookup256(const std::uint8_t* table, __m512i x, __mmask64 upper)
{
    const __m512i a = _mm512_permutex2var_epi8(load64(table), x, load64(table + 64));
    const __m512i b = _mm512_permutex2var_epi8(load64(table + 128), x, load64(table + 192));
    return _mm512_mask_blend_epi8(upper, a, b);
}

// The output levels of N x 3 vectors of 32 linear values (0 .. kLinearSteps), value[h][c]
// to the target curve of channel c, with the level's bits in reverse order: the eight steps of
// the search each decide one bit of the level, from the top, and take its threshold from a
// table indexed by the bits decided so far, which reversed are already the low bits of the
// index. The six searches go step by step side by side, so that their latencies overlap.
template <int N>
PICTAVO_PERMUTES inline void reversedLevelsOf(__m512i (&value)[N][3], const PermuteTables& t)
{
    __m512i level[N][3];
    for (int h = 0; h < N; ++h)
        for (int c = 0; c < 3; ++c)
            level[h][c] = _mm512_maskz_mov_epi16(_mm512_cmpge_epu16_mask(value[h][c], _mm512_set1_epi16(short(t.top[c]))),
                                                 _mm512_set1_epi16(1));
#pragma GCC unroll 7
    for (int bit = 6; bit >= 0; --bit) {
        const int at = 32 * (6 - bit);
        for (int h = 0; h < N; ++h)
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t* s = t.search[c];
                __m512i& l = level[h][c];
                __m512i threshold;
                if (bit >= 2) {
                    threshold = _mm512_permutexvar_epi16(l, load64(s + at));
                } else if (bit == 1) {
                    threshold = _mm512_permutex2var_epi16(load64(s + at), l, load64(s + at + 32));
                } else {
                    const __m512i a = _mm512_permutex2var_epi16(load64(s + at + 32), l, load64(s + at + 64));
                    const __m512i b = _mm512_permutex2var_epi16(load64(s + at + 96), l, load64(s + at + 128));
                    threshold = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(l, _mm512_set1_epi16(64)), a, b);
                }
                l = _mm512_mask_add_epi16(l, _mm512_cmpge_epu16_mask(value[h][c], threshold), l,
                                          _mm512_set1_epi16(short(1 << (7 - bit))));
            }
    }
    for (int h = 0; h < N; ++h)
        for (int c = 0; c < 3; ++c)
            value[h][c] = level[h][c];
}

// The target's linear values of 64 pixels, in two halves of 32 words for each channel (in
// the order the unpacks leave them).
PICTAVO_PERMUTES inline void linearValuesOf(const PermuteTables& t, const QRgb* in, __m512i* value /* [2][3] */)
{
    constexpr int shift = kValueBits + kMatrixBits - kLinearBits;
    const __m512i one = _mm512_set1_epi16(1), limit = _mm512_set1_epi16(kLinearSteps);
    const __m512i splitBlueGreen = load64(kPlanes.blueGreen), splitRed = load64(kPlanes.red);
    const __m512i p[4] = {_mm512_loadu_si512(in), _mm512_loadu_si512(in + 16), _mm512_loadu_si512(in + 32),
                          _mm512_loadu_si512(in + 48)};
    const __m512i bg01 = _mm512_permutex2var_epi8(p[0], splitBlueGreen, p[1]);
    const __m512i bg23 = _mm512_permutex2var_epi8(p[2], splitBlueGreen, p[3]);
    const __m512i r01 = _mm512_permutex2var_epi8(p[0], splitRed, p[1]);
    const __m512i r23 = _mm512_permutex2var_epi8(p[2], splitRed, p[3]);
    // (The zero-masked forms: GCC 12's plain ones warn of an uninitialized register.)
    const __m512i plane[3] = {_mm512_maskz_shuffle_i64x2(0xFF, r01, r23, 0x44),
                              _mm512_maskz_shuffle_i64x2(0xFF, bg01, bg23, 0xEE),
                              _mm512_maskz_shuffle_i64x2(0xFF, bg01, bg23, 0x44)};  // red, green, blue
    __m512i linear[2][3];  // the source's
    for (int c = 0; c < 3; ++c) {
        const __mmask64 upper = _mm512_movepi8_mask(plane[c]);
        const __m512i lo = lookup256(t.low[c], plane[c], upper), hi = lookup256(t.high[c], plane[c], upper);
        linear[0][c] = _mm512_unpacklo_epi8(lo, hi);
        linear[1][c] = _mm512_unpackhi_epi8(lo, hi);
    }
    for (int h = 0; h < 2; ++h) {
        const __m512i rgLo = _mm512_unpacklo_epi16(linear[h][0], linear[h][1]);
        const __m512i rgHi = _mm512_unpackhi_epi16(linear[h][0], linear[h][1]);
        const __m512i bLo = _mm512_unpacklo_epi16(linear[h][2], one);
        const __m512i bHi = _mm512_unpackhi_epi16(linear[h][2], one);
        for (int o = 0; o < 3; ++o) {
            const __m512i rg = _mm512_set1_epi32(int(t.redGreen[o])), br = _mm512_set1_epi32(int(t.blueRound[o]));
            const __m512i lo =
                _mm512_maskz_srai_epi32(0xFFFF, _mm512_dpwssd_epi32(_mm512_madd_epi16(bLo, br), rgLo, rg), shift);
            const __m512i hi =
                _mm512_maskz_srai_epi32(0xFFFF, _mm512_dpwssd_epi32(_mm512_madd_epi16(bHi, br), rgHi, rg), shift);
            // The pack clamps below at 0, the minimum above.
            value[3 * h + o] = _mm512_min_epu16(_mm512_packus_epi32(lo, hi), limit);
        }
    }
}

// 64 pixels from their reversed levels, with the alpha of in.
PICTAVO_PERMUTES inline void writePixels(const PermuteTables& t, const __m512i* levels /* [2][3] */, const QRgb* in,
                                         QRgb* out)
{
    __m512i plane[3];
    for (int c = 0; c < 3; ++c) {
        const __m512i reversed = _mm512_packus_epi16(levels[c], levels[3 + c]);
        plane[c] = lookup256(t.reverse, reversed, _mm512_movepi8_mask(reversed));
    }
    for (int k = 0; k < 4; ++k) {
        __m512i q = _mm512_permutex2var_epi8(plane[2], load64(kPlanes.joinBlueGreen[k]), plane[1]);
        q = _mm512_mask_permutexvar_epi8(q, __mmask64(0x4444444444444444ull), load64(kPlanes.joinRed[k]), plane[0]);
        q = _mm512_mask_mov_epi8(q, __mmask64(0x8888888888888888ull), _mm512_loadu_si512(in + 16 * k));
        _mm512_storeu_si512(out + 16 * k, q);
    }
}

// blocks of 64 pixels from in to out, two at a time, so that the searches of both overlap;
// each block is read whole before it is written, so out may be in.
PICTAVO_PERMUTES void runPermutes(const PermuteTables& t, const QRgb* in, QRgb* out, std::size_t blocks)
{
    std::size_t n = 0;
    for (; n + 2 <= blocks; n += 2, in += 128, out += 128) {
        __m512i values[4][3];
        linearValuesOf(t, in, values[0]);
        linearValuesOf(t, in + 64, values[2]);
        reversedLevelsOf(values, t);
        writePixels(t, values[0], in, out);
        writePixels(t, values[2], in + 64, out + 64);
    }
    if (n < blocks) {
        __m512i values[2][3];
        linearValuesOf(t, in, values[0]);
        reversedLevelsOf(values, t);
        writePixels(t, values[0], in, out);
    }
}
#else
// Elsewhere the tables are never made, and runPermutes never called.
bool permutesAvailable()
{
    return false;
}

void runPermutes(const PermuteTables&, const QRgb*, QRgb*, std::size_t) {}
#endif

// A transform between two matrix profiles as three tone curves, a matrix and three inverse
// curves, each curve a table of the engine's own values, in fixed point: the engine's general
// pixel loop takes about 7 ns a pixel, these tables under 2 where the processor can gather
// eight table entries at once (the tables are of 32-bit words for that), and about 0.6 where
// it has the byte and word permutes (PermuteTables, the same numbers exactly). Used only when
// it agrees with the engine's own transform (checkAgainst) on a grid of colours.
struct MatrixShaper {
    std::array<std::array<std::int32_t, 256>, 3> linear;  // source curve per channel, 0..2^kValueBits
    std::int32_t matrix[3][3];                            // source to target linear RGB
    std::array<std::array<std::int32_t, kLinearSteps + 1>, 3> encode;  // target's inverse curves, 0..255
    std::unique_ptr<PermuteTables> permutes;  // where the processor has them and the tables fit

    // The tables from the two profiles; false for profiles that are not both matrix ones.
    bool build(cmsHPROFILE source, cmsHPROFILE target)
    {
        if (!cmsIsMatrixShaper(source) || !cmsIsMatrixShaper(target) || cmsGetColorSpace(source) != cmsSigRgbData
            || cmsGetColorSpace(target) != cmsSigRgbData)
            return false;
        const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
        const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        double s[3][3], t[3][3];  // columns: each primary's XYZ
        for (int c = 0; c < 3; ++c) {
            const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(source, colorants[c]));
            const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(target, colorants[c]));
            const auto* in = static_cast<const cmsToneCurve*>(cmsReadTag(source, curves[c]));
            const auto* out = static_cast<const cmsToneCurve*>(cmsReadTag(target, curves[c]));
            if (!a || !b || !in || !out)
                return false;
            s[0][c] = a->X, s[1][c] = a->Y, s[2][c] = a->Z;
            t[0][c] = b->X, t[1][c] = b->Y, t[2][c] = b->Z;
            for (int i = 0; i < 256; ++i) {
                const double v = std::clamp(double(cmsEvalToneCurveFloat(in, cmsFloat32Number(i / 255.0))), 0.0, 1.0);
                linear[std::size_t(c)][std::size_t(i)] = std::int32_t(std::lround(v * (1 << kValueBits)));
            }
            cmsToneCurve* inverse = cmsReverseToneCurve(out);
            if (!inverse)
                return false;
            for (int i = 0; i <= kLinearSteps; ++i) {
                const double v = cmsEvalToneCurveFloat(inverse, cmsFloat32Number(double(i) / kLinearSteps));
                encode[std::size_t(c)][std::size_t(i)] = std::int32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
            }
            cmsFreeToneCurve(inverse);
        }
        // Target primaries' inverse times the source's: both in the connection space.
        const double det = t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) - t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0])
                           + t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0]);
        if (std::abs(det) < 1e-9)
            return false;
        double inv[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                inv[r][c] = (t[r1][c1] * t[r2][c2] - t[r1][c2] * t[r2][c1]) / det;
            }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const double m = inv[r][0] * s[0][c] + inv[r][1] * s[1][c] + inv[r][2] * s[2][c];
                if (!(std::abs(m) < 8.0))
                    return false;
                matrix[r][c] = std::int32_t(std::lround(m * (1 << kMatrixBits)));
            }
        if (permutesAvailable())
            permutes = permuteTables();
        return true;
    }

    // The tables for the permutes: null when a coefficient does not fit a word or an inverse
    // curve falls somewhere (its levels then have no thresholds).
    std::unique_ptr<PermuteTables> permuteTables() const
    {
        auto t = std::make_unique<PermuteTables>();
        for (int i = 0; i < 256; ++i)
            t->reverse[i] = std::uint8_t(reversedBits(i));
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i) {
                const std::int32_t v = linear[std::size_t(c)][std::size_t(i)];
                t->low[c][i] = std::uint8_t(v & 0xFF);
                t->high[c][i] = std::uint8_t(v >> 8);
            }
            const auto& curve = encode[std::size_t(c)];
            // first[k]: the smallest linear step whose level is k or more; past the end when none is.
            std::array<std::uint16_t, 256> first;
            first.fill(std::uint16_t(kLinearSteps + 1));
            for (int x = kLinearSteps; x >= 0; --x) {
                if (x < kLinearSteps && curve[std::size_t(x)] > curve[std::size_t(x) + 1])
                    return nullptr;
                for (int k = 0; k <= curve[std::size_t(x)]; ++k)
                    first[std::size_t(k)] = std::uint16_t(x);
            }
            t->top[c] = first[128];
            std::uint16_t* s = t->search[c];
            int at = 0;
            for (int bit = 6; bit >= 0; --bit) {
                // Indexed by the level's bits above bit, reversed.
                const int entries = 1 << (7 - bit);
                for (int j = 0; j < entries; ++j)
                    s[at + j] = first[std::size_t(reversedBits(j) | (1 << bit))];
                at += std::max(entries, 32);
            }
            for (int o = 0; o < 3; ++o)
                if (matrix[c][o] < -32768 || matrix[c][o] > 32767)
                    return nullptr;
            const auto word = [](std::int32_t v) { return std::uint32_t(std::uint16_t(std::int16_t(v))); };
            t->redGreen[c] = word(matrix[c][0]) | word(matrix[c][1]) << 16;
            t->blueRound[c] = word(matrix[c][2]) | word(1 << (kValueBits + kMatrixBits - kLinearBits - 1)) << 16;
        }
        return t;
    }

    // in and out may be the same pixels: they go through a small buffer, so that the loop
    // below may take them as apart.
    void run(const QRgb* in, QRgb* out, std::size_t count) const
    {
        if (permutes) {
            const std::size_t blocks = count / 64, rest = count % 64;
            runPermutes(*permutes, in, out, blocks);
            if (rest > 0) {
                QRgb tail[64] = {};
                std::copy_n(in + 64 * blocks, rest, tail);
                runPermutes(*permutes, tail, tail, 1);
                std::copy_n(tail, rest, out + 64 * blocks);
            }
            return;
        }
        constexpr std::size_t kChunk = 512;
        QRgb buffer[kChunk];
        for (std::size_t done = 0; done < count; done += kChunk) {
            const std::size_t n = std::min(kChunk, count - done);
            std::copy_n(in + done, n, buffer);
            runApart(buffer, out + done, n);
        }
    }

    PICTAVO_GATHER_CLONES
    void runApart(const QRgb* __restrict in, QRgb* __restrict out, std::size_t count) const
    {
        constexpr int shift = kValueBits + kMatrixBits - kLinearBits;
        constexpr std::int32_t half = 1 << (shift - 1);
        for (std::size_t i = 0; i < count; ++i) {
            const QRgb p = in[i];
            const std::int32_t r = linear[0][(p >> 16) & 0xFF], g = linear[1][(p >> 8) & 0xFF], b = linear[2][p & 0xFF];
            const std::int32_t R = std::clamp((matrix[0][0] * r + matrix[0][1] * g + matrix[0][2] * b + half) >> shift, 0, kLinearSteps);
            const std::int32_t G = std::clamp((matrix[1][0] * r + matrix[1][1] * g + matrix[1][2] * b + half) >> shift, 0, kLinearSteps);
            const std::int32_t B = std::clamp((matrix[2][0] * r + matrix[2][1] * g + matrix[2][2] * b + half) >> shift, 0, kLinearSteps);
            out[i] = (p & 0xFF000000u) | QRgb(encode[0][R]) << 16 | QRgb(encode[1][G]) << 8 | QRgb(encode[2][B]);
        }
    }

    // Whether the tables give what the engine's transform gives, within a level, on a grid of
    // colours through the whole cube.
    bool checkAgainst(cmsHTRANSFORM engine) const
    {
        std::vector<QRgb> grid;
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 15)
                for (int b = 0; b < 256; b += 15)
                    grid.push_back(qRgb(r, g, b));
        std::vector<QRgb> ours(grid.size()), theirs(grid.size());
        run(grid.data(), ours.data(), grid.size());
        cmsDoTransform(engine, grid.data(), theirs.data(), cmsUInt32Number(grid.size()));
        for (std::size_t i = 0; i < grid.size(); ++i)
            if (std::abs(qRed(ours[i]) - qRed(theirs[i])) > 1 || std::abs(qGreen(ours[i]) - qGreen(theirs[i])) > 1
                || std::abs(qBlue(ours[i]) - qBlue(theirs[i])) > 1)
                return false;
        return true;
    }
};

} // namespace

struct ColourTransform::Engine {
    LcmsContext context;  // first: destroyed last, after the transform made in it
    cmsHTRANSFORM transform = nullptr;
    ProfileColours input = ProfileColours::Rgb;
    std::unique_ptr<MatrixShaper> shaper;  // the quick way, for two matrix profiles
    std::array<QRgb, 256> grey{};  // a grey transform's colours, alpha clear
    bool greyStaysGrey = true;     // every colour of grey is a grey

    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine()
    {
        if (transform)
            cmsDeleteTransform(transform);
    }
};

ColourTransform::ColourTransform(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
ColourTransform::~ColourTransform() = default;

ProfileColours ColourTransform::input() const
{
    return engine_->input;
}

void ColourTransform::convertPixels(const QRgb* in, QRgb* out, std::size_t count) const
{
    const Engine& e = *engine_;
    if (e.input == ProfileColours::Grey) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = e.grey[qGreen(in[i])] | (in[i] & 0xFF000000u);
        return;
    }
    if (e.input != ProfileColours::Rgb)
        return;
    if (e.shaper)
        e.shaper->run(in, out, count);
    else
        cmsDoTransform(e.transform, in, out, cmsUInt32Number(count));
}

void ColourTransform::convertCmyk(const std::uint8_t* in, QRgb* out, std::size_t count) const
{
    const Engine& e = *engine_;
    if (e.input != ProfileColours::Cmyk)
        return;
    cmsDoTransform(e.transform, in, out, cmsUInt32Number(count));
    for (std::size_t i = 0; i < count; ++i)
        out[i] |= 0xFF000000u;  // the engine writes colours only; no alpha comes from CMYK
}

bool ColourTransform::apply(QImage& image, int threads) const
{
    const Engine& e = *engine_;
    if (image.isNull() || e.input == ProfileColours::Cmyk)
        return false;
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: {
        std::uint8_t* bits = image.bits();  // detached here, before any thread touches a row
        const qsizetype stride = image.bytesPerLine();
        const int width = image.width(), height = image.height();
        auto rows = [&](int from, int to) {
            for (int y = from; y < to; ++y) {
                auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
                convertPixels(line, line, std::size_t(width));
            }
        };
        // Bands of at least a quarter of a million pixels: below that a thread costs more than it saves.
        const int bands = int(std::clamp<std::int64_t>(std::int64_t(width) * height / (1 << 18), 1, std::max(threads, 1)));
        std::vector<std::jthread> helpers;
        for (int b = 1; b < bands; ++b)
            helpers.emplace_back(rows, int(std::int64_t(height) * b / bands), int(std::int64_t(height) * (b + 1) / bands));
        rows(0, height / bands);
        return true;
    }
    case QImage::Format_ARGB32_Premultiplied:
        // Colours are converted as they are, not as premultiplied values.
        image.convertTo(QImage::Format_ARGB32);
        apply(image, threads);
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        return true;
    case QImage::Format_Indexed8: {
        QList<QRgb> table = image.colorTable();
        convertPixels(table.constData(), table.data(), std::size_t(table.size()));
        image.setColorTable(table);
        return true;
    }
    case QImage::Format_Grayscale8:
        if (e.input == ProfileColours::Grey && e.greyStaysGrey) {
            for (int y = 0; y < image.height(); ++y) {
                std::uint8_t* line = image.scanLine(y);
                for (int x = 0; x < image.width(); ++x)
                    line[x] = std::uint8_t(qGreen(e.grey[line[x]]));
            }
            return true;
        }
        image.convertTo(QImage::Format_RGB32);
        return apply(image, threads);
    default: return false;
    }
}

namespace {

struct Key {
    QByteArray source;
    QByteArray target;  // empty: sRGB
    Mode mode;
    bool operator==(const Key&) const = default;
};

// What the cache keeps for one key: made once, by the first thread that asks.
struct Slot {
    explicit Slot(Key k) : key(std::move(k)) {}
    const Key key;
    std::once_flag made;
    std::shared_ptr<const ColourTransform> transform;  // null: nothing to do, or refused
    QString warning;                                   // why it was refused
    std::uint64_t lastUse = 0;
};

std::shared_ptr<const ColourTransform> makeTransform(const Key& key, QString& warning)
{
    auto engine = std::make_unique<ColourTransform::Engine>();
    if (!engine->context) {
        warning = QStringLiteral("The colour engine could not start");
        return nullptr;
    }
    const cmsContext c = engine->context.get();
    const LcmsProfile source(cmsOpenProfileFromMemTHR(c, key.source.constData(), cmsUInt32Number(key.source.size())));
    const LcmsProfile target(key.target.isEmpty()
                                 ? cmsCreate_sRGBProfileTHR(c)
                                 : cmsOpenProfileFromMemTHR(c, key.target.constData(), cmsUInt32Number(key.target.size())));
    auto refuse = [&](const char* why) {
        const QString engineSays = engine->context.firstError();
        warning = engineSays.isEmpty() ? QString::fromLatin1(why)
                                       : QStringLiteral("%1: %2").arg(QString::fromLatin1(why), engineSays);
        return nullptr;
    };
    if (!source || !target)
        return refuse("A colour profile cannot be read");
    if (cmsGetColorSpace(source.get()) != engineSpace(key.mode) || cmsGetColorSpace(target.get()) != cmsSigRgbData)
        return refuse("A colour profile is not of the picture's colours");
    // Pictures already in the target need nothing.
    if (key.mode == Mode::Rgb && srgbLike(source.get()) && (key.target.isEmpty() || srgbLike(target.get())))
        return nullptr;

    cmsUInt32Number input = kPixelFormat;
    switch (key.mode) {
    case Mode::Rgb: engine->input = ProfileColours::Rgb; break;
    case Mode::Grey:
        engine->input = ProfileColours::Grey;
        input = TYPE_GRAY_8;
        break;
    case Mode::Cmyk:
        engine->input = ProfileColours::Cmyk;
        input = TYPE_CMYK_8;
        break;
    case Mode::CmykInverted:
        engine->input = ProfileColours::Cmyk;
        input = TYPE_CMYK_8_REV;
        break;
    }
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION
                                  | (key.mode == Mode::Rgb ? cmsFLAGS_COPY_ALPHA : 0);
    cmsHTRANSFORM t = cmsCreateTransformTHR(c, source.get(), input, target.get(), kPixelFormat, INTENT_PERCEPTUAL, flags);
    if (!t)  // a table profile that has only colorimetric tables
        t = cmsCreateTransformTHR(c, source.get(), input, target.get(), kPixelFormat, INTENT_RELATIVE_COLORIMETRIC, flags);
    if (!t)
        return refuse("The colour engine refused a profile");
    if (key.mode == Mode::Grey) {
        std::array<std::uint8_t, 256> levels;
        for (int i = 0; i < 256; ++i)
            levels[std::size_t(i)] = std::uint8_t(i);
        cmsDoTransform(t, levels.data(), engine->grey.data(), 256);
        cmsDeleteTransform(t);
        for (QRgb& colour : engine->grey) {
            colour &= 0x00FFFFFFu;
            engine->greyStaysGrey = engine->greyStaysGrey && qRed(colour) == qGreen(colour) && qBlue(colour) == qGreen(colour);
        }
    } else {
        engine->transform = t;
    }
    if (key.mode == Mode::Rgb) {
        auto shaper = std::make_unique<MatrixShaper>();
        if (shaper->build(source.get(), target.get()) && shaper->checkAgainst(t))
            engine->shaper = std::move(shaper);
    }
    return std::make_shared<const ColourTransform>(std::move(engine));
}

// Enough for every profile of a directory of photos; a directory of hostile files, each with
// a profile of its own, cannot make the cache grow past it.
constexpr std::size_t kCacheSlots = 32;

class TransformCache {
public:
    std::shared_ptr<const ColourTransform> get(const Key& key, QString* warning)
    {
        std::shared_ptr<Slot> slot = find(key);
        std::call_once(slot->made, [&] { slot->transform = makeTransform(slot->key, slot->warning); });
        if (warning)
            *warning = slot->warning;
        return slot->transform;
    }

private:
    std::shared_ptr<Slot> find(const Key& key)
    {
        std::lock_guard lock(mutex_);
        ++clock_;
        for (const std::shared_ptr<Slot>& s : slots_)
            if (s->key == key) {
                s->lastUse = clock_;
                return s;
            }
        if (slots_.size() >= kCacheSlots) {
            // The least used goes; a thread still holding it keeps it alive until done.
            auto oldest = std::min_element(slots_.begin(), slots_.end(),
                                           [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; });
            slots_.erase(oldest);
        }
        slots_.push_back(std::make_shared<Slot>(key));
        slots_.back()->lastUse = clock_;
        return slots_.back();
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<Slot>> slots_;
    std::uint64_t clock_ = 0;
};

TransformCache& cache()
{
    static TransformCache instance;
    return instance;
}

} // namespace

std::shared_ptr<const ColourTransform> colourTransform(const ColourSpace& source, const QByteArray& target,
                                                       QString* warning)
{
    if (warning)
        warning->clear();
    if (source.kind == ColourSpace::Kind::Icc && source.iccColours == ProfileColours::Cmyk)
        return nullptr;
    QByteArray profile = profileOf(source);
    if (profile.isEmpty() && target.isEmpty())
        return nullptr;
    if (profile == target)
        return nullptr;
    if (profile.isEmpty())
        profile = srgbProfileBytes();
    const bool grey = source.kind == ColourSpace::Kind::Icc && source.iccColours == ProfileColours::Grey;
    return cache().get(Key{profile, target, grey ? Mode::Grey : Mode::Rgb}, warning);
}

std::shared_ptr<const ColourTransform> cmykTransform(const QByteArray& profile, bool inverted, QString* warning)
{
    if (warning)
        warning->clear();
    const Mode mode = inverted ? Mode::CmykInverted : Mode::Cmyk;
    if (!profile.isEmpty()) {
        QString why;
        if (auto own = cache().get(Key{profile, {}, mode}, &why))
            return own;
        if (warning)
            *warning = why;
    }
    return cache().get(Key{pressProfile(), {}, mode}, nullptr);
}

bool convertColours(QImage& image, const ColourSpace& source, const QByteArray& target, QString* warning,
                    int threads)
{
    const std::shared_ptr<const ColourTransform> transform = colourTransform(source, target, warning);
    return transform && transform->apply(image, threads);
}

QByteArray displayProfile(std::span<const std::uint8_t> published)
{
    if (checkProfile(published) != ProfileColours::Rgb)
        return {};
    const std::uint8_t* c = published.data() + 12;
    if (!std::equal(c, c + 4, "mntr") && !std::equal(c, c + 4, "spac"))
        return {};
    const QByteArray profile = colourSpaceOfProfile(published, ProfileColours::Rgb).icc;
    LcmsContext context;
    const LcmsProfile open(cmsOpenProfileFromMemTHR(context.get(), profile.constData(), cmsUInt32Number(profile.size())));
    if (!open || srgbLike(open.get()))
        return {};
    const bool target = cmsIsMatrixShaper(open.get()) || cmsIsCLUT(open.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT)
                        || cmsIsCLUT(open.get(), INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_OUTPUT);
    return target ? profile : QByteArray();
}

QByteArray embeddableProfile(const ColourSpace& space)
{
    if (space.kind == ColourSpace::Kind::Icc && space.iccColours != ProfileColours::Rgb)
        return {};
    const QByteArray profile = profileOf(space);
    if (profile.isEmpty())
        return {};
    QString refused;
    colourTransform(space, {}, &refused);
    return refused.isEmpty() ? profile : QByteArray();
}

bool behavesAsSrgb(std::span<const std::uint8_t> profile)
{
    if (!checkProfile(profile))
        return false;
    LcmsContext context;
    const LcmsProfile open(cmsOpenProfileFromMemTHR(context.get(), profile.data(), cmsUInt32Number(profile.size())));
    return open && srgbLike(open.get());
}

} // namespace imaging::codecs
