// Files of several pictures: an animated GIF's frames composed with their disposal methods,
// delays and loop count, and a TIFF's pages; the first-frame decoders are the reference for
// frame and page 0.
#include "imaging/codecs/pages.h"
#include "imaging/codecs/registry.h"
#include "imaging/imaging_fixtures.h"
#include "test_images.h"

#include <gtest/gtest.h>

using namespace imaging::codecs;
using codec_fixtures::bytesOf;
using imaging_fixtures::GifFrameLayout;
using imaging_fixtures::animatedGif;

namespace {

const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255);

// Red all over; a blue checker that is cleared afterwards; a green corner that is undone
// afterwards; a blue corner.
std::vector<GifFrameLayout> disposalRun()
{
    return {
        {QRect(0, 0, 8, 8), 0, 5, DISPOSE_DO_NOT},
        {QRect(2, 2, 4, 4), 2, 0, DISPOSE_BACKGROUND, 3},
        {QRect(0, 0, 2, 2), 1, 1, DISPOSE_PREVIOUS},
        {QRect(6, 6, 2, 2), 2, 20, DISPOSAL_UNSPECIFIED},
    };
}

} // namespace

TEST(GifAnimation, ComposesEachFrameOverWhatTheOnesBeforeLeft)
{
    const QByteArray file = animatedGif({8, 8}, disposalRun(), 0);
    EXPECT_EQ(gifFrameCount(bytesOf(file)), 4);
    GifAnimation animation = GifAnimation::read(bytesOf(file));
    ASSERT_EQ(animation.frameCount(), 4);
    EXPECT_EQ(animation.size(), QSize(8, 8));
    // 0 and 1 hundredths are shown for 100 ms, as browsers do.
    EXPECT_EQ((std::vector<int>{animation.delayMs(0), animation.delayMs(1), animation.delayMs(2), animation.delayMs(3)}),
              (std::vector<int>{50, 100, 100, 200}));

    struct Probe {
        int frame;
        QPoint at;
        QRgb colour;  // 0: transparent
    };
    const Probe probes[] = {
        {0, {4, 4}, kRed},
        {1, {2, 2}, kBlue}, {1, {3, 2}, kRed},    // the checker's holes show the frame below
        {2, {0, 0}, kGreen}, {2, {2, 2}, 0}, {2, {3, 2}, 0}, {2, {7, 7}, kRed},  // checker cleared
        {3, {0, 0}, kRed}, {3, {2, 2}, 0}, {3, {7, 7}, kBlue},  // green undone, clearing kept
        {1, {2, 2}, kBlue}, {1, {0, 0}, kRed},    // going back starts again from the first
    };
    for (const Probe& p : probes) {
        const QImage frame = animation.frame(p.frame);
        ASSERT_EQ(frame.format(), QImage::Format_ARGB32);
        const QRgb got = frame.pixel(p.at);
        EXPECT_EQ(qAlpha(got) == 0 ? 0 : got, p.colour == 0 ? 0 : (p.colour | 0xff000000u))
            << "frame " << p.frame << " at " << p.at.x() << "," << p.at.y();
    }
}

TEST(GifAnimation, TheFirstFrameIsWhatTheDecoderMakes)
{
    // A first frame smaller than the screen, offset and with holes: everything the decoder places.
    const QByteArray file = animatedGif({10, 6}, {{QRect(3, 1, 5, 4), 2, 10, DISPOSE_DO_NOT, 3}, {QRect(0, 0, 10, 6), 1}}, -1);
    const DecodeResult first = gifCodec().decode(bytesOf(file), {});
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    GifAnimation animation = GifAnimation::read(bytesOf(file));
    ASSERT_EQ(animation.frameCount(), 2);
    EXPECT_EQ(animation.frame(0).size(), first.image.size());
    EXPECT_EQ(codec_fixtures::differingPixels(animation.frame(0), first.image), 0);
}

TEST(GifAnimation, TheLoopCountSaysHowOftenItIsPlayedAgain)
{
    const struct {
        int inFile;  // -1: no loop extension
        int repeats;
    } cases[] = {{-1, 0}, {0, -1}, {1, 1}, {3, 3}};
    for (const auto& c : cases) {
        const QByteArray file = animatedGif({4, 4}, {{QRect(0, 0, 4, 4), 0}, {QRect(0, 0, 4, 4), 1}}, c.inFile);
        EXPECT_EQ(GifAnimation::read(bytesOf(file)).repeats(), c.repeats) << c.inFile;
    }
}

TEST(GifAnimation, AFileCutShortKeepsTheFramesBeforeTheCut)
{
    const QByteArray whole = animatedGif({8, 8}, disposalRun(), 0);
    // The last bytes are the end of the last frame's data, its closing empty block and the
    // trailer.
    const QByteArray cut = whole.left(whole.size() - 4);
    EXPECT_EQ(gifFrameCount(bytesOf(cut)), 3);
    GifAnimation animation = GifAnimation::read(bytesOf(cut));
    EXPECT_EQ(animation.frameCount(), 3);
    EXPECT_EQ(animation.frame(2).pixel(0, 0), kGreen | 0xff000000u);

    for (const QByteArray& junk : {QByteArray(), QByteArray("GIF89a"), QByteArray("not a gif at all")}) {
        EXPECT_EQ(gifFrameCount(bytesOf(junk)), 0);
        EXPECT_EQ(GifAnimation::read(bytesOf(junk)).frameCount(), 0);
    }
}

TEST(TiffPages, EachPageDecodesAsTheFirstDoes)
{
    const std::vector<QImage> pages = {codec_fixtures::painted(30, 20), codec_fixtures::painted(12, 40),
                                       codec_fixtures::painted(7, 7)};
    const QByteArray file = imaging_fixtures::multiPageTiff(pages);
    EXPECT_EQ(tiffPageCount(bytesOf(file)), 3);
    for (int i = 0; i < 3; ++i) {
        const DecodeResult page = decodeTiffPage(bytesOf(file), i);
        ASSERT_TRUE(page.ok) << i << ": " << page.error.toStdString();
        EXPECT_EQ(codec_fixtures::differingPixels(page.image, pages[std::size_t(i)]), 0) << i;
    }
    EXPECT_EQ(decodeTiffPage(bytesOf(file), 0).image, tiffCodec().decode(bytesOf(file), {}).image);
    EXPECT_FALSE(decodeTiffPage(bytesOf(file), 3).ok);

    const QByteArray one = imaging_fixtures::multiPageTiff({pages[0]});
    EXPECT_EQ(tiffPageCount(bytesOf(one)), 1);
    EXPECT_EQ(tiffPageCount(bytesOf(QByteArray("II*\0junk", 8))), 0);
}
