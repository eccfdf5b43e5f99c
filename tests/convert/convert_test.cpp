// The Convert command over real files: the dialog, its checks, the run and what it writes.
#include "convert/convert_dialog.h"
#include "convert/encode_ahead.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/file_io.h"
#include "imaging/imaging_fixtures.h"
#include "imaging/multi_image.h"
#include "platform/application.h"
#include "platform/dirs.h"
#include "platform/list_view.h"
#include "support/faulty_files.h"
#include "support/mainwindow_fixture.h"
#include "view_print/viewer_window.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>


using imaging::codecs::Format;
using platform::ModalForm;
using testing_support::MainWindowFixture;
using testing_support::bmp24;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Captions missing from the list are passed over without a failure, so a misspelt name simply
// selects nothing. Clearing first keeps files selected for an earlier run out of the next one.
void select(TForm1& form, const QStringList& captions)
{
    form.ListView1->clearSelection();
    for (int i = 0; i < form.ListView1->itemCount(); ++i)
        if (captions.contains(form.ListView1->caption(i)))
            form.ListView1->item(i)->setSelected(true);
}

// A dialog script: checks the target (none when null), sets the directory and presses OK.
std::function<void(ModalForm&)> choose(QRadioButton* TForm6::*target, const QString& dir)
{
    // Both values are captured by copy because the script runs later, inside Convert1Click, when
    // choose has long returned.
    return [target, dir](ModalForm& form) {
        auto& dialog = static_cast<TForm6&>(form);
        // With no target given, the buttons stay as the previous use of the dialog left them,
        // which the "disabled target" case depends on.
        if (target)
            (dialog.*target)->setChecked(true);
        dialog.Edit1->setText(dir);
        dialog.BitBtn2->click();
    };
}

// Hidden entries are listed too, so a temporary file whose name starts with a dot would show up in
// the comparisons. Directories count as well, and the order by name lets tests compare with a
// plain list.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The caller must make sure that at + 1 lies inside the array. Each byte goes through uint8_t
// because char may be signed: the bytes 03 01 give 0x0103 = 259, while a low byte of 0x80 would
// otherwise turn negative and spoil the upper half.
std::uint16_t le16(const QByteArray& b, qsizetype at)
{
    return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}

// The Compression tag (259) of a little-endian TIFF's first directory; 0 when absent.
int tiffCompression(const QByteArray& tiff)
{
    // A big-endian file starts with "MM" and so gives 0, just like a file without the tag.
    if (!tiff.startsWith("II*"))
        return 0;
    // The directory's offset is a 32-bit number at byte 4, put together here from its low and high
    // halves.
    const qsizetype ifd = le16(tiff, 4) | (qsizetype(le16(tiff, 6)) << 16);
    const int count = le16(tiff, ifd);
    for (int i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the two-byte count, so the entry with i = 3 starts at ifd + 2
        // + 36 = ifd + 38. The tag is in its first two bytes, and a single 16-bit value sits
        // directly in the field at + 8.
        const qsizetype entry = ifd + 2 + 12 * i;
        if (le16(tiff, entry) == 259)
            return le16(tiff, entry + 8);
    }
    return 0;
}

// The first value of the first quantization table of a JPEG (the DC step of luminance).
int jpegFirstQuantStep(const QByteArray& jpeg)
{
    // From the marker, two bytes of marker, two of segment length and one of precision and table
    // number come before the first value, hence + 5. A file without a table gives -1, which no
    // expected step can equal.
    const qsizetype dqt = jpeg.indexOf("\xff\xdb");
    return dqt < 0 ? -1 : std::uint8_t(jpeg[dqt + 5]);
}

// Each test gets its own start directory, with the target directory "out" inside it. A test writes
// its source files, calls create() to list them, queues the answers for the dialog and the boxes,
// and only then calls Convert1Click, which uses them up while it runs.
class Convert : public ::testing::Test {
protected:
    void SetUp() override
    {
        out = f.start().file(QStringLiteral("out"));
        QDir().mkdir(out);
    }
    // Makes the windows and builds the catalogue of the start directory.
    TForm1& create()
    {
        // The catalogue is built from what the directory holds at this moment, so sources are
        // normally written before this call. Tests on BMP files select from the list straight
        // away, without choosing a kind first.
        f.create();
        f.form().UpdateListbox();
        return f.form();
    }
    // What a run must leave behind however it ended: the window enabled, the normal cursor, and
    // the browsing directory current again. Tests call it after cancelled and failed runs as well
    // as good ones.
    void expectIdle()
    {
        EXPECT_TRUE(f.form().isEnabled());
        EXPECT_EQ(platform::app().screenCursor(), platform::crDefault);
        EXPECT_EQ(platform::GetCurrentDir(), f.start().path());
    }
    MainWindowFixture f;
    QString out;
};

} // namespace

// Three files are listed and two selected, so a run that took the whole list would show up as an
// extra output. Each target is run twice, with different thread settings, and the bytes are
// compared.
TEST_F(Convert, WritesTheSelectedFilesWithTheViewerSettingsInEveryTarget)
{
    const QImage picture = imaging_fixtures::pattern(48, 32);
    writeFile(f.start().file(QStringLiteral("a.png")), imaging_fixtures::encoded(Format::Png, picture));
    writeFile(f.start().file(QStringLiteral("b.png")), imaging_fixtures::encoded(Format::Png, picture));
    // A name with two dots shows that just the last extension is replaced: c.d.png has to become
    // c.d.bmp, not c.bmp.
    writeFile(f.start().file(QStringLiteral("c.d.png")), imaging_fixtures::encoded(Format::Png, picture.mirrored()));
    TForm1& form = create();
    form.Png1Click();

    struct Case {
        QRadioButton* TForm6::*target;
        const char* ext;
        // Looks into the bytes of the written file for a trace of the settings, since decoding
        // alone would not tell how the file was coded.
        std::function<bool(const QByteArray&)> settingsInForce;
    };
    // PNG is left out because PNG files are being browsed and a kind is not offered as its own
    // target; it is tested from a BMP further down. In the checks, offset 28 of a BMP is its bits
    // per pixel, and TIFF compression 5 is LZW.
    const Case cases[] = {
        {&TForm6::BmpButton, ".bmp", [](const QByteArray& b) { return b.startsWith("BM") && le16(b, 28) == 24; }},
        {&TForm6::GifButton, ".gif", [](const QByteArray& b) { return b.startsWith("GIF8"); }},
        // Quality 25 doubles the standard table's first step of 16.
        {&TForm6::JpegButton, ".jpg", [](const QByteArray& b) { return jpegFirstQuantStep(b) == 32; }},
        {&TForm6::PcxButton, ".pcx", [](const QByteArray& b) { return b.startsWith('\x0a'); }},
        {&TForm6::TiffButton, ".tif", [](const QByteArray& b) { return tiffCompression(b) == 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        // Both ways give the same files: decoded and encoded ahead, or each file in its turn.
        QByteArray firstRun;
        // The 0 has to come first: that run fills firstRun, and the run with -1 is compared with
        // it.
        for (int threads : {0, -1}) {
            // Emptying the directory makes the exact list below proof that this very run wrote
            // both files, not the run before it.
            for (const QString& name : entries(out))
                QFile::remove(QDir(out).filePath(name));
            form.catalogue().decodeThreads = threads;
            select(form, {QStringLiteral("a.png"), QStringLiteral("c.d.png")});
            f.modal().form(choose(c.target, out));
            form.Convert1Click();

            const QString ext = QLatin1String(c.ext);
            // An assertion that stops the test, as the lines below read these files. The exact
            // list also shows that b.png, which was not selected, was left out and that no
            // temporary file remains.
            ASSERT_EQ(entries(out), (QStringList{QStringLiteral("a") + ext, QStringLiteral("c.d") + ext}));
            const QByteArray a = readFile(QDir(out).filePath(QStringLiteral("a") + ext));
            EXPECT_TRUE(c.settingsInForce(a));
            const imaging::codecs::DecodeResult back = imaging::codecs::decodeFile(QDir(out).filePath(QStringLiteral("c.d") + ext));
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(back.image.size(), QSize(48, 32));
            if (threads == 0)
                firstRun = a;
            else
                EXPECT_EQ(a, firstRun);
            EXPECT_TRUE(f.modal().boxes().empty());
            expectIdle();
        }
    }
    // Interlaced PNG, from another kind.
    writeFile(f.start().file(QStringLiteral("e.bmp")), bmp24(picture));
    form.BMP1Click();
    select(form, {QStringLiteral("e.bmp")});
    f.modal().form(choose(&TForm6::PngButton, out));
    form.Convert1Click();
    // Byte 28 is the interlace method: 8 bytes of signature, 4 of chunk length, 4 of chunk type, 8
    // of width and height, then depth, colour type, compression and filter at 24 to 27. The value
    // 1 means interlaced.
    EXPECT_EQ(readFile(QDir(out).filePath(QStringLiteral("e.png"))).at(28), 1);
    // The viewer's component keeps the last picture it converted.
    EXPECT_EQ(OKBottomDlg->PMultiImage1->picture().width(), 48);
    // The sources are never touched.
    EXPECT_EQ(readFile(f.start().file(QStringLiteral("b.png"))), imaging_fixtures::encoded(Format::Png, picture));
}

// Each case queues a dialog script and one answer for each box it expects, then compares the texts
// in order. A missing type does not end the checks: with both answers missing, the type is
// reported first and the directory second.
TEST_F(Convert, ChecksTheDialogsAnswersInOrder)
{
    writeFile(f.start().file(QStringLiteral("a.bmp")), bmp24(imaging_fixtures::pattern(4, 4)));
    TForm1& form = create();
    using Texts = std::vector<QString>;
    const QString noType = QStringLiteral("You Have Not Selected An Image Type");
    const QString noDir = QStringLiteral("You Have Not Specified A Target Directory For The Converted Images");
    struct Case {
        const char* what;
        std::function<void(ModalForm&)> script;
        Texts boxes;
    };
    // The order of the cases matters, because they share one dialog that keeps its buttons between
    // uses. The two cases without a target must come before "no directory", which checks
    // PngButton.
    const Case cases[] = {
        // The very first use: nothing is checked yet.
        {"no target", choose(nullptr, out), {noType}},
        {"neither", choose(nullptr, QString()), {noType, noDir}},
        {"cancelled", [](ModalForm& d) { static_cast<TForm6&>(d).BitBtn1->click(); }, {}},
        {"closed", [](ModalForm& d) { d.close(); }, {}},
        {"no directory", choose(&TForm6::PngButton, QString()), {noDir}},
        // Checked in an earlier use while Png files were browsed, now disabled.
        {"disabled target", choose(nullptr, out), {noType}},
    };
    select(form, {QStringLiteral("a.bmp")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "disabled target") {
            // Checking a button from code works even while it is disabled. BMP files are being
            // browsed, so BmpButton is the disabled one here, and checking it also unchecks the
            // PngButton left from the case before.
            Form6->BmpButton->setChecked(true);
            ASSERT_FALSE(Form6->PngButton->isChecked());
        }
        f.modal().clearRecord();
        // The cancelled and closed cases expect no box and so queue no answer.
        for (std::size_t i = 0; i < c.boxes.size(); ++i)
            f.modal().answer(platform::mrOk);
        f.modal().form(c.script);
        form.Convert1Click();
        EXPECT_EQ(f.modal().texts(), c.boxes);
        for (const auto& box : f.modal().boxes())
            EXPECT_EQ(box.type, platform::MsgDlgType::mtError);
        EXPECT_TRUE(entries(out).isEmpty());
        expectIdle();
    }
}

// The expectations sit inside the dialog's script, as the state of the buttons is of interest
// while the dialog is open. Every use is cancelled, so nothing is converted.
TEST_F(Convert, OffersEveryTargetButTheKindBrowsedAndFillsInTheBrowsingDirectory)
{
    writeFile(f.start().file(QStringLiteral("a.bmp")), bmp24(imaging_fixtures::pattern(4, 4)));
    writeFile(f.start().file(QStringLiteral("a.ico")), imaging_fixtures::icoFile(imaging_fixtures::iconPicture(16)));
    writeFile(f.start().file(QStringLiteral("a.wmf")), imaging_fixtures::wmfFile(20, 10, 96));
    TForm1& form = create();
    struct Case {
        void (TForm1::*kind)();
        QString file;
        QRadioButton* TForm6::*disabled;
    };
    // Icons and metafiles can be read but are no targets themselves. With nullptr here the
    // comparison t.radio != c.disabled holds for every target, so all of them must be enabled.
    const Case cases[] = {
        {&TForm1::BMP1Click, QStringLiteral("a.bmp"), &TForm6::BmpButton},
        {&TForm1::Icon1Click, QStringLiteral("a.ico"), nullptr},
        {&TForm1::Wmf1Click, QStringLiteral("a.wmf"), nullptr},
    };
    for (const Case& c : cases) {
        (form.*c.kind)();
        select(form, {c.file});
        // Stale text shows that opening the dialog really fills the field in, rather than the
        // field happening to hold the right path already.
        Form6->Edit1->setText(QStringLiteral("left from before"));
        f.modal().form([&](ModalForm& d) {
            auto& dialog = static_cast<TForm6&>(d);
            for (const TForm6::Target& t : TForm6::targets())
                EXPECT_EQ((dialog.*t.radio)->isEnabled(), t.radio != c.disabled) << c.file.toStdString() << " " << kindInfo(t.kind).extension;
            EXPECT_EQ(dialog.Edit1->text(), f.start().path());
            dialog.BitBtn1->click();
        });
        form.Convert1Click();
    }
    // Without this, a dialog that never opened would let the test pass, since the expectations in
    // its script would not have run.
    EXPECT_TRUE(f.modal().allUsed());
}

TEST_F(Convert, MetafilesAndIconsAreDrawnAtTheirFixedSizesAndADamagedOneIsSkipped)
{
    // Twice as wide as high with its right half red; it comes out square, still half red.
    writeFile(f.start().file(QStringLiteral("a.wmf")), imaging_fixtures::wmfFile(200, 100, 96));
    // The last argument makes this the damaged file. It stands between two good ones, so the run
    // has to get past it to reach c.wmf.
    writeFile(f.start().file(QStringLiteral("b.wmf")), imaging_fixtures::wmfFile(200, 100, 96, qRgb(255, 0, 0), false));
    writeFile(f.start().file(QStringLiteral("c.wmf")), imaging_fixtures::wmfFile(200, 100, 96, qRgb(0, 0, 255)));
    const QImage icon = imaging_fixtures::iconPicture(16);
    writeFile(f.start().file(QStringLiteral("d.ico")), imaging_fixtures::icoFile(icon));
    TForm1& form = create();
    const QStringList before = entries(f.start().path());

    // Boxes shown while the metafiles are being listed are set aside, so that the one text checked
    // below comes from the conversion.
    f.modal().ignoringBoxes([&] { form.Wmf1Click(); });
    select(form, {QStringLiteral("a.wmf"), QStringLiteral("b.wmf"), QStringLiteral("c.wmf")});
    f.modal().form(choose(&TForm6::PngButton, out)).answer(platform::mrOk);
    form.Convert1Click();
    EXPECT_EQ(f.modal().texts(), std::vector<QString>{QStringLiteral("Error Reading File b.wmf")});
    EXPECT_EQ(entries(out), (QStringList{QStringLiteral("a.png"), QStringLiteral("c.png")}));
    const QImage a = imaging::codecs::decodeFile(QDir(out).filePath(QStringLiteral("a.png"))).image;
    ASSERT_EQ(a.size(), QSize(300, 300));
    // The picture's middle is at x = 150, so x = 100 must be white and x = 200 red. The point at y
    // = 290 shows the stretching: had the 200 x 100 shape been kept, the drawing would be 300 x
    // 150 and could not reach from the middle row down to there.
    EXPECT_EQ(a.pixel(100, 150), qRgb(255, 255, 255));
    EXPECT_EQ(a.pixel(200, 150), qRgb(255, 0, 0));
    EXPECT_EQ(a.pixel(200, 290), qRgb(255, 0, 0));
    // Blue instead of red shows that c.png holds its own picture and not a repeat of a.wmf's.
    EXPECT_EQ(imaging::codecs::decodeFile(QDir(out).filePath(QStringLiteral("c.png"))).image.pixel(200, 150), qRgb(0, 0, 255));

    form.Icon1Click();
    select(form, {QStringLiteral("d.ico")});
    f.modal().form(choose(&TForm6::BmpButton, out));
    form.Convert1Click();
    const QImage d = imaging::codecs::decodeFile(QDir(out).filePath(QStringLiteral("d.bmp"))).image;
    // The 16 x 16 icon is drawn unscaled in the top left corner of a 32 x 32 picture. Pixel (5, 7)
    // therefore matches the icon's own, and (20, 20) lies beyond it on the white ground.
    ASSERT_EQ(d.size(), QSize(32, 32));
    EXPECT_EQ(d.pixel(0, 0), qRgb(255, 255, 255));  // the icon's transparent pixel, on white
    EXPECT_EQ(d.pixel(5, 7), icon.pixel(5, 7));
    EXPECT_EQ(d.pixel(20, 20), qRgb(255, 255, 255));

    // No temporary file is left where the program started (here, the browsing directory).
    EXPECT_EQ(entries(f.start().path()), before);
    expectIdle();
}

// The unreachable path has to be tried first: the check that the component's picture is empty
// means something only before any file was converted.
TEST_F(Convert, AnUnreachableTargetStopsBeforeAnyFileAndARelativeOneIsTakenFromTheBrowsingDirectory)
{
    writeFile(f.start().file(QStringLiteral("a.bmp")), bmp24(imaging_fixtures::pattern(4, 4)));
    TForm1& form = create();
    select(form, {QStringLiteral("a.bmp")});

    // A relative path whose parent is missing as well. The box must show it as it was typed, not
    // made absolute.
    f.modal().form(choose(&TForm6::PngButton, QStringLiteral("no/such"))).answer(platform::mrOk);
    form.Convert1Click();
    EXPECT_EQ(f.modal().texts(), std::vector<QString>{QStringLiteral("Error Cannot Access Path no/such")});
    EXPECT_TRUE(OKBottomDlg->PMultiImage1->picture().empty());  // nothing was read
    expectIdle();

    f.modal().form(choose(&TForm6::PngButton, QStringLiteral("out")));
    form.Convert1Click();
    EXPECT_EQ(entries(out), QStringList{QStringLiteral("a.png")});
    expectIdle();
}

// The chooser is opened from inside the dialog's script, so its reply and the answer to the
// question about creating the directory are queued before Convert1Click, though after the script
// itself.
TEST_F(Convert, TheBrowsingDirectoryIsCurrentAgainAfterTheChooser)
{
    writeFile(f.start().file(QStringLiteral("a.bmp")), bmp24(imaging_fixtures::pattern(4, 4)));
    TForm1& form = create();
    select(form, {QStringLiteral("a.bmp")});
    const QString made = QDir(out).filePath(QStringLiteral("new/deeper"));
    // Browse to a directory that does not exist yet, say Yes, and then cancel after all, the
    // chooser having left another directory current.
    f.modal().form([&](ModalForm& d) {
        auto& dialog = static_cast<TForm6&>(d);
        dialog.BitBtn3->click();
        // The chosen path is already in the field when the click returns, as the chooser and the
        // question are both answered within it.
        EXPECT_EQ(dialog.Edit1->text(), made);
        QDir::setCurrent(out);
        dialog.BitBtn1->click();
    });
    f.modal().directory(true, made).answer(platform::mrYes);
    form.Convert1Click();
    // The directory was made when the question was answered, so it stays although the dialog was
    // then cancelled. It is empty because nothing was converted.
    EXPECT_TRUE(QDir(made).exists());
    EXPECT_TRUE(entries(made).isEmpty());
    expectIdle();

    // A cancelled chooser keeps what the field held.
    f.modal().form([&](ModalForm& d) {
        auto& dialog = static_cast<TForm6&>(d);
        dialog.BitBtn3->click();
        // The field was filled in anew when the dialog opened, so it holds the browsing directory
        // and not the path chosen in the use before.
        EXPECT_EQ(dialog.Edit1->text(), f.start().path());
        dialog.BitBtn1->click();
    });
    f.modal().directory(false);
    form.Convert1Click();
    EXPECT_TRUE(f.modal().allUsed());
}

TEST_F(Convert, AFileThatCannotBeReadOrWrittenIsReportedAndTheRunGoesOn)
{
    const QImage picture = imaging_fixtures::pattern(64, 64);
    writeFile(f.start().file(QStringLiteral("a.bmp")), bmp24(picture));
    // A 64 x 64 picture at 24 bits needs 64 * 3 * 64 = 12288 bytes of pixels, so 60 bytes end long
    // before the picture does.
    writeFile(f.start().file(QStringLiteral("b.bmp")), bmp24(picture).left(60));
    writeFile(f.start().file(QStringLiteral("c.bmp")), bmp24(picture));
    writeFile(f.start().file(QStringLiteral("d.bmp")), bmp24(picture));
    TForm1* created = nullptr;
    f.modal().ignoringBoxes([&] { created = &create(); });  // the build reports b.bmp too
    TForm1& form = *created;
    // a's output name is taken by a directory; d replaces an older file.
    QDir().mkdir(QDir(out).filePath(QStringLiteral("a.png")));
    writeFile(QDir(out).filePath(QStringLiteral("d.png")), "older");

    select(form, {QStringLiteral("a.bmp"), QStringLiteral("b.bmp"), QStringLiteral("c.bmp"), QStringLiteral("d.bmp")});
    f.modal().form(choose(&TForm6::PngButton, out));
    // One answer more than the five boxes expected. The number of boxes is checked after the run
    // instead, so this test does not ask whether all answers were used.
    for (int i = 0; i < 6; ++i)
        f.modal().answer(platform::mrOk);
    form.Convert1Click();
    const auto& boxes = f.modal().boxes();
    // Two boxes come from a and three from b; c and d add none. The test stops here on a wrong
    // count, as the lines below index the boxes by position.
    ASSERT_EQ(boxes.size(), 5u);
    // a: the writer's own text, then the component's.
    EXPECT_EQ(boxes[0].type, platform::MsgDlgType::mtError);
    EXPECT_EQ(boxes[1].text, QStringLiteral("Writing png file failed"));
    EXPECT_EQ(boxes[1].type, platform::MsgDlgType::mtInformation);
    // b: the component cannot read it, and its save of nothing fails in turn.
    EXPECT_EQ(boxes[2].text, QStringLiteral("Reading bmp file failed"));
    EXPECT_EQ(boxes[3].type, platform::MsgDlgType::mtError);
    EXPECT_EQ(boxes[4].text, QStringLiteral("Writing png file failed"));
    // The a.png in this list is the directory made above, not a converted file. There is no b.png,
    // so the failed save of nothing left no empty file.
    EXPECT_EQ(entries(out), (QStringList{QStringLiteral("a.png"), QStringLiteral("c.png"), QStringLiteral("d.png")}));
    EXPECT_TRUE(QFileInfo(QDir(out).filePath(QStringLiteral("a.png"))).isDir());
    EXPECT_TRUE(imaging::codecs::decodeFile(QDir(out).filePath(QStringLiteral("d.png"))).ok);
    expectIdle();
}

TEST_F(Convert, AWriteCutShortKeepsTheOlderFileAndLeavesNothingBehind)
{
    // Noise, so that its PNG file is far larger than the limit below.
    QImage noise(200, 200, QImage::Format_RGB32);
    // A fixed seed gives the same picture on each run. The arithmetic wraps at 32 bits, and the
    // shift drops the lowest bits, which repeat in short cycles and would compress too well; 24
    // bits of colour remain.
    std::uint32_t seed = 1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    writeFile(f.start().file(QStringLiteral("a.bmp")), bmp24(noise));
    TForm1& form = create();
    writeFile(QDir(out).filePath(QStringLiteral("a.png")), "older");
    select(form, {QStringLiteral("a.bmp")});
    f.modal().form(choose(&TForm6::PngButton, out)).answer(platform::mrOk).answer(platform::mrOk);

    {
        // As on a full disk, the write fails part way.
        testing_support::FileSizeLimit full(1000);
        // The limit lasts for this block alone. The source and the older file were written before
        // it, and the checks after it read with normal file calls.
        form.Convert1Click();
    }

    ASSERT_EQ(f.modal().boxes().size(), 2u);
    EXPECT_EQ(f.modal().texts().back(), QStringLiteral("Writing png file failed"));
    // A part-written temporary file would appear here as a second entry.
    EXPECT_EQ(entries(out), QStringList{QStringLiteral("a.png")});
    EXPECT_EQ(readFile(QDir(out).filePath(QStringLiteral("a.png"))), QByteArray("older"));
    expectIdle();
}

// Converted photos stand upright and carry no orientation of their own: read back, each shows
// upright (a recorded turn would be applied again by the reader).
TEST_F(Convert, PhotosAreWrittenUpright)
{
    // Wider than high on purpose: a quarter turn left out or applied twice gives 32 x 64 and fails
    // the size check.
    const QImage upright = imaging_fixtures::uprightPhoto(64, 32);
    for (int o = 1; o <= 8; ++o) {
        writeFile(f.start().file(QStringLiteral("o%1.jpg").arg(o)), imaging_fixtures::orientedJpeg(upright, o));
        writeFile(f.start().file(QStringLiteral("o%1.tif").arg(o)), imaging_fixtures::orientedTiff(upright, o));
    }
    TForm1& form = create();
    struct Case {
        void (TForm1::*kind)();
        QRadioButton* TForm6::*target;
        const char* ext;
    };
    // Each kind goes to the other format, so reading and writing of orientation are tested in
    // both. The outputs have different extensions and do not collide in the shared target
    // directory.
    const Case cases[] = {
        {&TForm1::Jpeg1Click, &TForm6::TiffButton, ".tif"},
        {&TForm1::Tiff1Click, &TForm6::JpegButton, ".jpg"},
    };
    for (const Case& c : cases) {
        (form.*c.kind)();
        form.ListView1->selectAll();
        f.modal().form(choose(c.target, out));
        form.Convert1Click();
        for (int o = 1; o <= 8; ++o) {
            const QString name = QStringLiteral("o%1").arg(o) + QLatin1String(c.ext);
            const imaging::codecs::DecodeResult back = imaging::codecs::decodeFile(QDir(out).filePath(name));
            EXPECT_TRUE(back.ok) << name.toStdString();
            EXPECT_EQ(back.image.size(), QSize(64, 32)) << name.toStdString();
            // The size alone would miss the mirrored and half-turned orientations 2 to 4, which
            // keep 64 x 32; the blocks tell those apart.
            EXPECT_TRUE(imaging_fixtures::showsUprightBlocks(back.image)) << name.toStdString();
        }
    }
    EXPECT_TRUE(f.modal().boxes().empty());
}

// What the disk refuses, made to happen at one file of three: the file's two boxes, no
// temporary file left, the older file under its name kept whole, and the next file written.
TEST_F(Convert, AWriteTheDiskRefusesSkipsThatFileAndKeepsTheOlderOne)
{
    using testing_support::FaultyFileCalls;
    const QImage picture = imaging_fixtures::pattern(16, 16);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        writeFile(f.start().file(QLatin1String(name)), bmp24(picture));
    TForm1& form = create();
    form.catalogue().decodeThreads = -1;  // the file calls below are counted on this thread alone

    struct Case {
        const char* what;
        std::function<void(FaultyFileCalls&)> fault;
        QStringList failing;  // the sources whose output is refused
    };
    // The number picks the call that fails, counted from the start of the run. A 2 means b.bmp as
    // long as each small file makes one such call in list order; larger pictures written in
    // several pieces could move the fault to a. The rename is picked by name and needs no
    // counting. The first case fails every open from the first on, so all three files are refused.
    const Case cases[] = {
        {"read-only target", [](FaultyFileCalls& c) { c.fail(FaultyFileCalls::Call::Open, 1, EROFS, true); },
         {"a.bmp", "b.bmp", "c.bmp"}},
        {"disk full while writing", [](FaultyFileCalls& c) { c.fail(FaultyFileCalls::Call::Write, 2, ENOSPC); },
         {"b.bmp"}},
        {"disk full when flushed", [](FaultyFileCalls& c) { c.fail(FaultyFileCalls::Call::Fsync, 2, ENOSPC); },
         {"b.bmp"}},
        {"name not put in place", [](FaultyFileCalls& c) { c.failOn(FaultyFileCalls::Call::Rename, "b.png", EIO); },
         {"b.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : entries(out))
            QFile::remove(QDir(out).filePath(name));
        writeFile(QDir(out).filePath(QStringLiteral("b.png")), "older");
        form.ListView1->selectAll();
        // Clearing the record drops the boxes of the case before but keeps the dialog script just
        // queued.
        f.modal().form(choose(&TForm6::PngButton, out)).clearRecord();
        for (int i = 0; i < 2 * c.failing.size(); ++i)
            f.modal().answer(platform::mrOk);
        {
            // The faults end with this block, so the checks below read the directory normally. The
            // override refers to calls, so calls is declared first and destroyed last.
            FaultyFileCalls calls;
            c.fault(calls);
            platform::FileCallsOverride faulty(calls);
            form.Convert1Click();
        }
        const auto& boxes = f.modal().boxes();
        ASSERT_EQ(boxes.size(), std::size_t(2 * c.failing.size()));
        // Boxes come in pairs, one pair for each refused file. The first text depends on the error
        // and is only required not to be empty.
        for (std::size_t i = 0; i < boxes.size(); i += 2) {
            EXPECT_EQ(boxes[i].type, platform::MsgDlgType::mtError);
            EXPECT_FALSE(boxes[i].text.isEmpty());
            EXPECT_EQ(boxes[i + 1].text, QStringLiteral("Writing png file failed"));
        }
        // Only the older b.png where a new file was refused.
        QStringList expected;
        // In the read-only case a and c leave nothing and just the older b.png is expected; in the
        // other cases all three names are there, with b.png still the older file.
        for (const QString source : {"a.bmp", "b.bmp", "c.bmp"}) {
            const QString name = convertedName(source, ".png");
            const QString path = QDir(out).filePath(name);
            if (c.failing.contains(source)) {
                if (name == QLatin1String("b.png")) {
                    expected << name;
                    EXPECT_EQ(readFile(path), QByteArray("older"));
                }
            } else {
                expected << name;
                EXPECT_TRUE(imaging::codecs::decodeFile(path).ok) << name.toStdString();
            }
        }
        EXPECT_EQ(entries(out), expected);
        expectIdle();
    }
}

TEST_F(Convert, ASyncRefusedWhileWorkersConvertAheadIsReportedForItsOwnFile)
{
    // The workers write the files ahead and other threads sync them in no set order: the
    // failure of d's sync is d's, shown in d's turn, whatever else was being synced then.
    using testing_support::FaultyFileCalls;
    // Six files for four workers, with d neither first nor last, so that other files are on their
    // way when its sync fails.
    const QStringList sources = {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp"};
    for (const QString& name : sources) {
        // d's picture alone has its size, so its file alone has its length.
        const QSize size = name == QLatin1String("d.bmp") ? QSize(20, 12) : name == QLatin1String("f.bmp") ? QSize(24, 8) : QSize(16, 16);
        writeFile(f.start().file(name), bmp24(imaging_fixtures::pattern(size.width(), size.height())));
    }
    TForm1& form = create();
    form.catalogue().decodeThreads = 4;
    // The override lives inside the lambda, so the faults apply to one conversion and are gone
    // when it returns. Answers for boxes are queued before the call; clearing the record does not
    // remove them.
    auto run = [&](FaultyFileCalls& calls) {
        form.ListView1->selectAll();
        f.modal().form(choose(&TForm6::PngButton, out)).clearRecord();
        platform::FileCallsOverride faulty(calls);
        form.Convert1Click();
    };
    // A first run without faults measures how long d.png comes out. The second run converts the
    // same pictures with the same settings, so that length can then pick out d's sync.
    FaultyFileCalls none;
    run(none);
    ASSERT_TRUE(f.modal().boxes().empty());
    const qint64 dLength = QFileInfo(QDir(out).filePath(QStringLiteral("d.png"))).size();
    // If another output had d's length, the fault could strike the wrong file, so the test stops
    // here in that case. The outputs are removed to make the second run write all of them again.
    for (const QString& name : entries(out)) {
        if (name != QLatin1String("d.png")) {
            ASSERT_NE(QFileInfo(QDir(out).filePath(name)).size(), dLength) << name.toStdString();
        }
        QFile::remove(QDir(out).filePath(name));
    }

    writeFile(QDir(out).filePath(QStringLiteral("d.png")), "older");
    f.modal().answer(platform::mrOk).answer(platform::mrOk);
    FaultyFileCalls calls;
    calls.failFsyncOfSize(dLength, EIO);
    run(calls);
    const auto& boxes = f.modal().boxes();
    ASSERT_EQ(boxes.size(), std::size_t(2));
    EXPECT_EQ(boxes[0].type, platform::MsgDlgType::mtError);
    EXPECT_EQ(boxes[1].text, QStringLiteral("Writing png file failed"));
    QStringList expected;
    for (const QString& source : sources)
        expected << convertedName(source, ".png");
    // All six names are expected, since d.png is still there as the older file.
    EXPECT_EQ(entries(out), expected);  // no temporary file left
    EXPECT_EQ(readFile(QDir(out).filePath(QStringLiteral("d.png"))), QByteArray("older"));
    for (const char* name : {"a.png", "b.png", "c.png", "e.png", "f.png"})
        EXPECT_TRUE(imaging::codecs::decodeFile(QDir(out).filePath(QLatin1String(name))).ok) << name;
    // The viewer's component keeps the last file's picture.
    EXPECT_EQ(OKBottomDlg->PMultiImage1->picture().width(), 24);
    expectIdle();
}
