// colour-bench: what a colour profile costs the decode and conversion of photos.
//
//   colour-bench DIR [--profile adobe|prophoto|swapped] [--limit N] [--runs N] [--size WxH]
//                    [--threads N] [--make OUT]
//
// --make OUT writes the two sets as files instead of timing them, OUT/plain and OUT/profiled,
// each file under its own name, for the benchmarks of the program's commands (colour-sets.sh).
//
// Each JPEG, PNG or TIFF of DIR (the first N, default 20) is decoded once and written again by
// our own writer twice, in memory, from the same pixels: once plain, once with the profile
// embedded. Then, for the two sets side by side, one file after the other and plain before
// profiled, it times on this thread:
//   thumbnail  decode for the thumbnail size (default 40x40), stretch to it, convert to sRGB
//              (after the stretch: the cheapest place);
//   view       full decode, convert to sRGB;
//   view-N     the same with the conversion shared by N threads (--threads, default 8), as for
//              a picture decoded alone;
//   carry      full decode, the metadata a converted file carries, written in the same format
//              with it (the numbers stay, the profile goes along);
//   to-bmp     full decode, convert to sRGB, written as a 24-bit bitmap (which cannot hold a
//              profile).
// Each phase is the best of --runs rounds (default 3) after one untimed round. Lines:
//   colour phase=P files=N plain_s=S profiled_s=S cost_percent=C
#include "imaging/codecs/codec.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/pixels.h"
#include "imaging/codecs/colour_transform.h"
#include "imaging/codecs/metadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <lcms2.h>

using namespace imaging::codecs;

namespace {

QByteArray rgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, double gamma)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number length = 0;
    cmsSaveProfileToMem(p, nullptr, &length);
    QByteArray bytes(qsizetype(length), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &length);
    cmsCloseProfile(p);
    return bytes;
}

struct Photo {
    Format format;
    QString name;
    QByteArray plain, profiled;
};

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

std::span<const std::uint8_t> span(const QByteArray& b)
{
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size())};
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int usage()
{
    std::fprintf(stderr, "usage: colour-bench DIR [--profile adobe|prophoto|swapped] [--limit N] [--runs N] [--size WxH] "
                         "[--threads N] [--make OUT]\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || argv[1][0] == '-')
        return usage();
    QString profileName = QStringLiteral("adobe");
    int limit = 20, runs = 3, threads = 8;
    QSize thumb(40, 40);
    QString make;
    for (int i = 2; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--profile") && more)
            profileName = QString::fromLatin1(argv[++i]);
        else if (!std::strcmp(argv[i], "--limit") && more)
            limit = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--runs") && more)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--make") && more)
            make = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && more)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--size") && more && std::sscanf(argv[++i], "%dx%d", &thumb.rwidth(), &thumb.rheight()) == 2)
            continue;
        else
            return usage();
    }
    QByteArray profile;
    if (profileName == QLatin1String("adobe"))
        profile = adobeRgbProfile();
    else if (profileName == QLatin1String("prophoto"))
        profile = rgbProfile({0.3457, 0.3585, 1}, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, 1.8);
    else if (profileName == QLatin1String("swapped"))
        profile = rgbProfile({0.3127, 0.3290, 1}, {{0.30, 0.60, 1}, {0.64, 0.33, 1}, {0.15, 0.06, 1}}, 2.2);
    else
        return usage();

    std::vector<Photo> photos;
    const QFileInfoList files = QDir(QString::fromLocal8Bit(argv[1])).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        if (int(photos.size()) >= limit)
            break;
        const std::optional<Format> format = formatOfFileName(info.fileName());
        if (!format || (*format != Format::Jpeg && *format != Format::Png && *format != Format::Tiff))
            continue;
        const DecodeResult decoded = decodeFile(info.filePath());
        if (!decoded.ok)
            continue;
        CarriedMetadata metadata;
        metadata.icc = profile;
        EncodeOptions options;
        options.jpegQuality = 90;
        options.tiffCompression = TiffCompression::Lzw;
        Photo photo{*format, info.fileName(), {}, {}};
        codecFor(*format).encode(decoded.image, photo.plain, options);
        options.metadata = &metadata;
        codecFor(*format).encode(decoded.image, photo.profiled, options);
        photos.push_back(std::move(photo));
    }
    if (photos.empty()) {
        std::fprintf(stderr, "colour-bench: no JPEG, PNG or TIFF file in %s decodes\n", argv[1]);
        return 1;
    }

    if (!make.isEmpty()) {
        for (const char* sub : {"plain", "profiled"})
            if (!QDir().mkpath(make + QLatin1Char('/') + QLatin1String(sub))) {
                std::fprintf(stderr, "colour-bench: cannot make %s/%s\n", qPrintable(make), sub);
                return 1;
            }
        for (const Photo& p : photos)
            if (!writeAll(make + QStringLiteral("/plain/") + p.name, p.plain)
                || !writeAll(make + QStringLiteral("/profiled/") + p.name, p.profiled)) {
                std::fprintf(stderr, "colour-bench: cannot write %s into %s\n", qPrintable(p.name), qPrintable(make));
                return 1;
            }
        std::printf("colour made=%zu dir=%s profile=%s\n", photos.size(), qPrintable(make), qPrintable(profileName));
        return 0;
    }

    using Phase = std::function<void(const Photo&, const QByteArray&)>;
    const std::pair<const char*, Phase> phases[] = {
        {"thumbnail",
         [&](const Photo& p, const QByteArray& file) {
             DecodeOptions options;
             options.target = thumb;
             DecodeResult r = codecFor(p.format).decode(span(file), options);
             QImage small = stretchNearest(r.image, thumb);
             convertColours(small, r.colourSpace);
         }},
        {"view",
         [&](const Photo& p, const QByteArray& file) {
             DecodeResult r = codecFor(p.format).decode(span(file), {});
             convertColours(r.image, r.colourSpace);
         }},
        {"view-threads",
         [&](const Photo& p, const QByteArray& file) {
             DecodeResult r = codecFor(p.format).decode(span(file), {});
             convertColours(r.image, r.colourSpace, {}, nullptr, threads);
         }},
        {"carry",
         [&](const Photo& p, const QByteArray& file) {
             const DecodeResult r = codecFor(p.format).decode(span(file), {});
             const CarriedMetadata m = carriedMetadata(span(file), r.colourSpace);
             EncodeOptions options;
             options.metadata = &m;
             options.tiffCompression = TiffCompression::Lzw;
             QByteArray out;
             codecFor(p.format).encode(r.image, out, options);
         }},
        {"to-bmp",
         [&](const Photo& p, const QByteArray& file) {
             DecodeResult r = codecFor(p.format).decode(span(file), {});
             convertColours(r.image, r.colourSpace);
             QByteArray out;
             codecFor(Format::Bmp).encode(r.image, out, {});
         }},
    };
    std::printf("colour dir=%s files=%zu profile=%s profile_bytes=%lld size=%dx%d runs=%d\n", argv[1], photos.size(),
                qPrintable(profileName), static_cast<long long>(profile.size()), thumb.width(), thumb.height(), runs);
    for (const auto& [name, work] : phases) {
        double bestPlain = 1e300, bestProfiled = 1e300;
        for (int round = 0; round <= runs; ++round) {
            double plain = 0, profiled = 0;
            for (const Photo& p : photos) {
                plain += seconds([&] { work(p, p.plain); });
                profiled += seconds([&] { work(p, p.profiled); });
            }
            if (round == 0)
                continue;  // the untimed round: files in the cache, transforms made
            bestPlain = std::min(bestPlain, plain);
            bestProfiled = std::min(bestProfiled, profiled);
        }
        const std::string phase = std::strcmp(name, "view-threads") ? std::string(name) : "view-" + std::to_string(threads);
        std::printf("colour phase=%s files=%zu plain_s=%.4f profiled_s=%.4f cost_percent=%.1f\n", phase.c_str(), photos.size(),
                    bestPlain, bestProfiled, 100.0 * (bestProfiled - bestPlain) / bestPlain);
        std::fflush(stdout);
    }
    return 0;
}
