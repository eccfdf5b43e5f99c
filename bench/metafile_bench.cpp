// metafile-bench: times the metafile player on files that ask for as much work as a file of
// at most 10 MiB can, each in its own way.
//
//   metafile-bench [--size WxH] [--only NAME] [--runs N]
//
// Each file is made in memory and played into a white picture of the given size (default:
// 40x40, 150x150 and 1024x768 in turn) on the offscreen platform. One line per file and size:
//   metafile NAME WxH bytes=B seconds=S work=W budget=U result=ok|failed [error]
// where W is the work the player charged and U the budget it had.
// and a last line with the slowest playback:
//   slowest NAME WxH seconds=S
#include "imaging/codecs/wmf.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Upper bound for a finished file, 10,485,760 bytes; Writer::room() holds the loops below to it.
constexpr std::size_t kMaxBytes = 10u << 20;

// Record function numbers of the Windows metafile format. In the plain figure records the high
// byte is the count of parameter words: 0x041B takes 4, 0x081A takes 8.
enum : std::uint16_t {
    SAVEDC = 0x001E, SETBKMODE = 0x0102, RESTOREDC = 0x0127, SELECTOBJECT = 0x012D,
    SELECTCLIPREGION = 0x012C, DELETEOBJECT = 0x01F0, CREATEPENINDIRECT = 0x02FA,
    CREATEFONTINDIRECT = 0x02FB, CREATEBRUSHINDIRECT = 0x02FC, POLYGON = 0x0324, POLYLINE = 0x0325,
    EXCLUDECLIPRECT = 0x0415, INTERSECTCLIPRECT = 0x0416, ELLIPSE = 0x0418, RECTANGLE = 0x041B,
    TEXTOUT = 0x0521, POLYPOLYGON = 0x0538, CREATEREGION = 0x06FF, PIE = 0x081A, EXTTEXTOUT = 0x0A32,
    STRETCHDIB = 0x0F43, SETPIXEL = 0x041F, LINETO = 0x0213, MOVETO = 0x0214,
};

// A placeable metafile of a 1000 x 1000 box, written record by record.
class Writer {
public:
    // Size of the file finish() will give: 40 bytes are the placeable header (22) and the standard
    // header (18), and 6 are the end record, which is not in records_ yet.
    std::size_t size() const { return records_.size() + 40 + 6; }
    // Asks whether one more record with this many parameter words fits; the 6 is that record's own
    // size and function words. A loop that writes several records per round has to count the extra
    // headers in its argument.
    bool room(std::size_t words) const { return size() + 6 + 2 * words <= kMaxBytes; }
    Writer& rec(std::uint16_t function, const std::vector<std::uint16_t>& words)
    {
        // The size counts words, not bytes, and includes the three header words, so a rectangle
        // with 4 parameters is 7. It goes out as 32 bits, low word first; the big poly-polygon
        // below needs the high word.
        const std::uint32_t size = std::uint32_t(words.size() + 3);
        put(size & 0xFFFF);
        put(size >> 16);
        put(function);
        for (std::uint16_t w : words)
            put(w);
        return *this;
    }
    // Call once, after the last record: it appends the end record to records_, so a second call
    // would add another.
    QByteArray finish()
    {
        QByteArray out;
        auto put16 = [&](unsigned v) {
            out.append(char(v & 0xFF));
            out.append(char((v >> 8) & 0xFF));
        };
        const unsigned head[10] = {0xCDD7, 0x9AC6, 0, 0, 0, 1000, 1000, 1440, 0, 0};
        // The placeable header closes with the XOR of its ten words. Here the two 1000s cancel,
        // leaving 0xCDD7 ^ 0x9AC6 ^ 1440 = 0x52B1.
        unsigned sum = 0;
        for (unsigned v : head) {
            put16(v);
            sum ^= v;
        }
        put16(sum);
        // The end record must be added before the word count is taken, since the count in the
        // standard header covers it as well as the header's own 9 words.
        rec(0, {});
        const std::uint32_t words = std::uint32_t(9 + records_.size() / 2);
        for (unsigned v : {1u, 9u, 0x0300u, words & 0xFFFF, words >> 16, 8u, 0x100u, 0u, 0u})
            put16(v);
        return out + records_;
    }

private:
    void put(unsigned v)
    {
        records_.append(char(v & 0xFF));
        records_.append(char((v >> 8) & 0xFF));
    }
    QByteArray records_;
};

std::vector<std::uint16_t> font(int height, int escapement, const char* face)
{
    // Negative heights wrap into the unsigned word and are read back as signed: -400 is stored as
    // 65136. The escapement is in tenths of a degree.
    std::vector<std::uint16_t> w = {std::uint16_t(height), 0, std::uint16_t(escapement), 0, 700, 0, 0, 0, 0};
    // The face name fills 32 bytes, two characters to a word with the first in the low byte,
    // padded with zeros: "serif" becomes "se", "ri", "f" and 13 zero words.
    for (std::size_t i = 0; i < 32; i += 2)
        w.push_back(std::uint16_t((i < std::strlen(face) ? face[i] : 0) | ((i + 1 < std::strlen(face) ? face[i + 1] : 0) << 8)));
    return w;
}

// A solid brush and a pen selected, so that every figure fills and strokes.
void paintSetUp(Writer& w, int penWidth = 1)
{
    // Objects are numbered by the lowest free slot, so the brush is 0 and the pen 1 only if
    // nothing was created earlier; call this first. The colour words give a red brush and a dark
    // green pen.
    w.rec(CREATEBRUSHINDIRECT, {0, 0x00FF, 0x0000, 0}).rec(SELECTOBJECT, {0});
    w.rec(CREATEPENINDIRECT, {0, std::uint16_t(penWidth), 0, 0x8000, 0x0000}).rec(SELECTOBJECT, {1});
}

// A clip region of about 1000 small rectangles: every later operation clips with it.
void fragmentedClip(Writer& w)
{
    // Cuts 32 x 32 = 1024 holes of 15 x 15 units, 31 apart, the last ending at 981, inside the
    // box. Parameters run backwards, as in the other box records: bottom, right, top, left.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            w.rec(EXCLUDECLIPRECT, {std::uint16_t(y * 31 + 20), std::uint16_t(x * 31 + 20), std::uint16_t(y * 31 + 5),
                                    std::uint16_t(x * 31 + 5)});
}

// One test case: the name is what --only matches and what is printed; make fills an empty Writer,
// usually until room() says no.
struct File {
    const char* name;
    std::function<void(Writer&)> make;
};

const std::vector<File>& files()
{
    static const std::vector<File> all = {
        {"rectangles", [](Writer& w) {
             paintSetUp(w);
             // A record is 14 bytes, so about 749,000 rectangles fit, each covering the whole box.
             while (w.room(4))
                 w.rec(RECTANGLE, {1000, 1000, 0, 0});
         }},
        {"wide-pen-ellipses", [](Writer& w) {
             paintSetUp(w, 300);
             while (w.room(4))
                 w.rec(ELLIPSE, {1000, 1000, 0, 0});
         }},
        {"pies", [](Writer& w) {
             paintSetUp(w);
             // The first four words are the ends of the two radii, (1000, 0) and (0, 1000), so
             // each pie is half of the circle, cut along the diagonal.
             while (w.room(8))
                 w.rec(PIE, {0, 1000, 1000, 0, 1000, 1000, 0, 0});
         }},
        {"pixels", [](Writer& w) {
             // Goes down the columns: i = 1234 sets x = 1, y = 234. The file is full before i
             // reaches a million, so no point is set twice.
             for (int i = 0; w.room(4); ++i)
                 w.rec(SETPIXEL, {0x00FF, 0, std::uint16_t(i % 1000), std::uint16_t((i / 1000) % 1000)});
         }},
        {"clip-rectangles", [](Writer& w) {
             for (int i = 0; w.room(4); ++i) {
                 // 37 and 53 share no factor with 990, so a position returns only after 990
                 // records; i = 30 gives x = 120, y = 600.
                 const int x = (i * 37) % 990, y = (i * 53) % 990;
                 w.rec(EXCLUDECLIPRECT, {std::uint16_t(y + 3), std::uint16_t(x + 3), std::uint16_t(y), std::uint16_t(x)});
             }
         }},
        {"clipped-rectangles", [](Writer& w) {
             paintSetUp(w);
             fragmentedClip(w);
             while (w.room(4))
                 w.rec(RECTANGLE, {1000, 1000, 0, 0});
         }},
        {"save-restore", [](Writer& w) {
             fragmentedClip(w);
             // 0xFFFF is -1, the most recently saved state, so each pair leaves the stack as it
             // found it.
             while (w.room(8))
                 w.rec(SAVEDC, {}).rec(RESTOREDC, {0xFFFF});
         }},
        {"deep-save", [](Writer& w) {
             fragmentedClip(w);
             while (w.room(1100)) {
                 for (int i = 0; i < 1030; ++i)
                     w.rec(SAVEDC, {});
                 // A positive number names a saved state counted from the bottom, so 1 drops all
                 // 1030 levels at once and the next round starts with an empty stack.
                 w.rec(RESTOREDC, {1});
             }
         }},
        {"regions", [](Writer& w) {
             // Regions of 1000 one-rectangle scans, made, selected as the clip and deleted.
             std::vector<std::uint16_t> region = {0, 6, 0, 0, 0, 1000, 0, 0, 0, 1000, 1000};
             for (int i = 0; i < 1000; ++i) {
                 // The left edge moves by 7 from scan to scan, so neighbouring scans never line up
                 // and cannot be merged into one rectangle. Scan 200 runs from 500 to 550.
                 const std::uint16_t top = std::uint16_t(i), left = std::uint16_t((i * 7) % 900);
                 region.insert(region.end(), {2, top, std::uint16_t(top + 1), left, std::uint16_t(left + 50), 2});
             }
             // The 8 covers the select and delete records, 4 words each. Deleting frees slot 0,
             // which the next region then takes, so the index 0 stays right.
             while (w.room(region.size() + 8))
                 w.rec(CREATEREGION, region).rec(SELECTCLIPREGION, {0}).rec(DELETEOBJECT, {0});
         }},
        {"polygon", [](Writer& w) {
             // One poly-polygon of a million points zig-zagging over the whole height.
             paintSetUp(w);
             // A polygon's point count is a single word, at most 65535, so the million points are
             // split into 16 polygons of 62,500.
             const int polygons = 16, points = 62500;
             std::vector<std::uint16_t> words = {std::uint16_t(polygons)};
             for (int i = 0; i < polygons; ++i)
                 words.push_back(std::uint16_t(points));
             for (int i = 0; i < polygons * points; ++i) {
                 words.push_back(std::uint16_t(i % 1000));
                 words.push_back(std::uint16_t(i % 2 ? 1000 : 0));
             }
             w.rec(POLYPOLYGON, words);
             // One record is about 4 MB, so this loop adds just one more.
             while (w.room(words.size()))
                 w.rec(POLYPOLYGON, words);
         }},
        {"polylines", [](Writer& w) {
             paintSetUp(w, 50);
             // 60,000 points make a record of 240,008 bytes; 43 of them fit.
             std::vector<std::uint16_t> words = {60000};
             for (int i = 0; i < 60000; ++i) {
                 words.push_back(std::uint16_t(i % 1000));
                 words.push_back(std::uint16_t(i % 2 ? 1000 : 0));
             }
             while (w.room(words.size()))
                 w.rec(POLYLINE, words);
         }},
        {"text-run", [](Writer& w) {
             // Text runs of 65,000 characters in a huge, turned font.
             w.rec(CREATEFONTINDIRECT, font(-30000, 450, "serif")).rec(SELECTOBJECT, {0});
             std::vector<std::uint16_t> words = {65000};
             for (int i = 0; i < 32500; ++i)
                 words.push_back(std::uint16_t('W' | ('M' << 8)));
             // The position follows the string, y before x. The even character count leaves no
             // padding byte between them.
             words.insert(words.end(), {500, 0});
             while (w.room(words.size()))
                 w.rec(TEXTOUT, words);
         }},
        {"text-spaced", [](Writer& w) {
             // Character by character: every character has its own advance.
             w.rec(CREATEFONTINDIRECT, font(-400, 0, "sans")).rec(SELECTOBJECT, {0});
             const int n = 30000;
             // y, x, character count and options. With options 0 no rectangle follows, so the
             // string comes next and then one advance per character.
             std::vector<std::uint16_t> words = {500, 0, std::uint16_t(n), 0};
             for (int i = 0; i < n / 2; ++i)
                 words.push_back(std::uint16_t('A' | ('g' << 8)));
             for (int i = 0; i < n; ++i)
                 words.push_back(1);
             while (w.room(words.size()))
                 w.rec(EXTTEXTOUT, words);
         }},
        {"text-fonts", [](Writer& w) {
             // A new font for every short text.
             for (int i = 0; w.room(40); ++i) {
                 // Height, angle and face together repeat only after 18,000 rounds, so a font is
                 // seldom asked for again soon. The four records of a round take 28 + 4 + 7 + 4 =
                 // 43 words, just what room(40) checks.
                 w.rec(CREATEFONTINDIRECT, font(-(10 + i % 2000), (i * 10) % 3600, i % 2 ? "serif" : "sans"));
                 w.rec(SELECTOBJECT, {0}).rec(TEXTOUT, {2, 'A' | ('b' << 8), 500, 100}).rec(DELETEOBJECT, {0});
             }
         }},
        {"bitmaps", [](Writer& w) {
             // Run-length bitmaps of 4096 x 4096 from a few bytes each, stretched over the box.
             std::vector<std::uint16_t> words = {0x0020, 0x00CC, 0, 4096, 4096, 0, 0, 1000, 1000, 0, 0};
             // A 40-byte bitmap header, 8 bits per pixel with run-length compression, followed by
             // a table of two colours, red and green.
             const std::vector<std::uint16_t> header = {40, 0, 4096, 0, 4096, 0, 1, 8, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                                        0, 0x00FF, 0xFF00, 0};
             words.insert(words.end(), header.begin(), header.end());
             for (int row = 0; row < 4096; ++row) {
                 // Each word is a run: length 255 in the low byte, colour index in the high byte.
                 // 16 runs cover 4080 of the 4096 pixels; the end-of-line mark skips the rest.
                 for (int run = 0; run < 16; ++run)
                     words.push_back(std::uint16_t(255 | ((run & 1) << 8)));
                 words.push_back(0);  // end of line
             }
             words.push_back(0x0100);  // end of bitmap
             while (w.room(words.size()))
                 w.rec(STRETCHDIB, words);
         }},
    };
    return all;
}

[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr, "metafile-bench: %s\nusage: metafile-bench [--size WxH] [--only NAME] [--runs N]\n", problem);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<QSize> sizes = {QSize(40, 40), QSize(150, 150), QSize(1024, 768)};
    std::string only;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Options come in pairs, so a last argument standing alone is refused here, before its
        // name is looked at.
        if (i + 1 >= argc)
            usage("every option needs a value");
        const char* value = argv[++i];
        if (a == "--size") {
            int w = 0, h = 0;
            if (std::sscanf(value, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
                usage("--size takes WxH");
            sizes = {QSize(w, h)};
        } else if (a == "--only") {
            only = value;
        } else if (a == "--runs") {
            // Text that is no number gives 0, raised to 1, so at least one run sets the best time.
            runs = std::max(1, std::atoi(value));
        } else {
            usage("unknown option");
        }
    }
    // Must precede the QGuiApplication, which picks its platform when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // text needs the font database

    double slowest = -1;
    std::string slowestName;
    for (const File& f : files()) {
        if (!only.empty() && only != f.name)
            continue;
        Writer writer;
        f.make(writer);
        const QByteArray data = writer.finish();
        // Only a view of data, which has to stay alive and unchanged through all runs. Making the
        // file is not timed.
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
        for (const QSize size : sizes) {
            double best = 1e30;
            bool ok = false;
            QString error;
            std::int64_t work = 0, budget = 0;
            for (int run = 0; run < runs; ++run) {
                // A fresh picture for each run; the painter is declared after it and so is
                // destroyed first, as Qt requires.
                QImage image(size, QImage::Format_RGB32);
                image.fill(Qt::white);
                QPainter painter(&image);
                const auto start = std::chrono::steady_clock::now();
                const auto played = imaging::codecs::playWmf(bytes, painter, QRectF(QPointF(0, 0), QSizeF(size)));
                // These keep the last run's values, while best keeps the shortest time of all
                // runs.
                ok = played.ok;
                error = played.error;
                work = played.work;
                budget = played.budget;
                best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            const std::string label = std::string(f.name) + " " + std::to_string(size.width()) + "x" + std::to_string(size.height());
            // Work and budget show how the player's cost figures compare with the time taken.
            std::printf("metafile %s bytes=%lld seconds=%.3f work=%.3g budget=%.3g result=%s %s\n", label.c_str(),
                        static_cast<long long>(data.size()), best, double(work), double(budget), ok ? "ok" : "failed",
                        ok ? "" : error.toStdString().c_str());
            // Lets finished lines be seen while a later file is still playing, even through a
            // pipe.
            std::fflush(stdout);
            if (best > slowest) {
                slowest = best;
                slowestName = label;
            }
        }
    }
    // Still -1 when --only matched no name; then no line is printed and the exit status is 0 all
    // the same.
    if (slowest >= 0)
        std::printf("slowest %s seconds=%.3f\n", slowestName.c_str(), slowest);
    return 0;
}
