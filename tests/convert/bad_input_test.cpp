// Damaged and hostile files through the view and convert commands: the fuzzers' saved inputs
// and a set of broken files made here, each viewed and converted to every target offered.
// Whatever a file holds, the commands show only their own boxes, leave no temporary or
// partial file behind, and put the browsing directory back.
#include "convert/convert_dialog.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/file_io.h"
#include "imaging/imaging_fixtures.h"
#include "platform/dirs.h"
#include "platform/list_view.h"
#include "support/mainwindow_fixture.h"
#include "view_print/metafile_viewer.h"
#include "view_print/viewer_window.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QToolButton>
#include <gtest/gtest.h>

#include <map>

using imaging::codecs::Format;
using testing_support::MainWindowFixture;
using testing_support::RecordedBox;
using testing_support::writeFile;
using namespace imaging_fixtures;

namespace {

// The command that browses each kind, by the extension its files are given here.
const std::map<QString, void (TForm1::*)()> kKinds = {
    {QStringLiteral("bmp"), &TForm1::BMP1Click}, {QStringLiteral("gif"), &TForm1::Gif1Click},
    {QStringLiteral("ico"), &TForm1::Icon1Click}, {QStringLiteral("jpg"), &TForm1::Jpeg1Click},
    {QStringLiteral("pcx"), &TForm1::Pcx1Click}, {QStringLiteral("png"), &TForm1::Png1Click},
    {QStringLiteral("tif"), &TForm1::Tiff1Click}, {QStringLiteral("wmf"), &TForm1::Wmf1Click},
};

// The extension each fuzz corpus's inputs are viewed under. EXIF blocks go into a JPEG; the
// other parsers' inputs (help files, the DIB harness's bare bitmaps) are no picture files.
QString extensionForCorpus(const QString& folder)
{
    static const std::map<QString, QString> map = {
        {"bmp", "bmp"}, {"gif", "gif"}, {"ico", "ico"},  {"jpeg", "jpg"}, {"pcx", "pcx"},
        {"png", "png"}, {"tiff", "tif"}, {"wmf", "wmf"}, {"thumbnail_cache", "png"}, {"exif", "jpg"},
    };
    const auto it = map.find(folder);
    return it == map.end() ? QString() : it->second;
}

std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void setLe16(QByteArray& b, qsizetype at, unsigned v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}

void setBe32(QByteArray& b, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

// Recomputes the checksum of a placeable metafile's header.
void fixPlaceableChecksum(QByteArray& b)
{
    unsigned checksum = 0;
    for (int i = 0; i < 20; i += 2)
        checksum ^= unsigned(std::uint8_t(b[i])) | (unsigned(std::uint8_t(b[i + 1])) << 8);
    setLe16(b, 20, checksum);
}

// Recomputes the checksum of every PNG chunk whose length fits in the file.
void fixChunkChecksums(QByteArray& b)
{
    for (qsizetype at = 8; at + 12 <= b.size();) {
        const qsizetype length = (qsizetype(std::uint8_t(b[at])) << 24) | (std::uint8_t(b[at + 1]) << 16)
                               | (std::uint8_t(b[at + 2]) << 8) | std::uint8_t(b[at + 3]);
        if (length > b.size() - at - 12)
            return;
        setBe32(b, at + 8 + length, crc32(b.mid(at + 4, length + 4)));
        at += 12 + length;
    }
}

// The file with the picture size in its header made far larger than the pixel limit.
QByteArray oversized(const QString& ext, QByteArray b)
{
    if (ext == "bmp") {
        setLe16(b, 18, 30000);  // 30000 x 30000, the pixel data as it was
        setLe16(b, 22, 30000);
    } else if (ext == "gif") {
        setLe16(b, 6, 65535);   // the screen
        setLe16(b, 8, 65535);
        qsizetype frame = 13;
        if (std::uint8_t(b[10]) & 0x80)
            frame += 3 << ((std::uint8_t(b[10]) & 7) + 1);
        while (b[frame] == '!') {  // extension blocks
            frame += 2;
            while (b[frame])
                frame += std::uint8_t(b[frame]) + 1;
            ++frame;
        }
        setLe16(b, frame + 5, 65535);
        setLe16(b, frame + 7, 65535);
    } else if (ext == "jpg") {
        const qsizetype sof = b.indexOf("\xff\xc0");
        b[sof + 5] = b[sof + 6] = b[sof + 7] = b[sof + 8] = char(0xff);
    } else if (ext == "pcx") {
        setLe16(b, 8, 65534);
        setLe16(b, 10, 65534);
    } else if (ext == "png") {
        setBe32(b, 16, 100000);
        setBe32(b, 20, 100000);
        fixChunkChecksums(b);
    } else if (ext == "tif") {
        // Our writer's little-endian file: the width and length entries of the first directory.
        const qsizetype ifd = std::uint8_t(b[4]) | (std::uint8_t(b[5]) << 8);
        const int count = std::uint8_t(b[ifd]) | (std::uint8_t(b[ifd + 1]) << 8);
        for (int i = 0; i < count; ++i) {
            const qsizetype entry = ifd + 2 + 12 * i;
            const int tag = std::uint8_t(b[entry]) | (std::uint8_t(b[entry + 1]) << 8);
            if (tag == 256 || tag == 257)
                setLe16(b, entry + 8, 60000);
        }
    } else if (ext == "ico") {
        // The bitmap inside the entry (its width, and twice its height).
        setLe16(b, 22 + 4, 40000);
        setLe16(b, 22 + 8, 0);
        b[22 + 10] = 1;  // 65536 * 2 rows
    } else if (ext == "wmf") {
        setLe16(b, 10, 32767);  // the bounding box at one unit to the inch
        setLe16(b, 12, 32767);
        setLe16(b, 14, 1);
        fixPlaceableChecksum(b);
    }
    return b;
}

// Broken files of the kind, made from a good one: empty, cut short at several places, bytes
// overwritten through the headers and the data, and a size beyond the pixel limit.
std::vector<std::pair<QString, QByteArray>> damagedFiles(const QString& ext)
{
    QByteArray good;
    if (ext == "ico")
        good = icoFile(iconPicture(16));
    else if (ext == "wmf")
        good = wmfFile(200, 100, 96);
    else
        good = encoded(*imaging::codecs::formatOfFileName("x." + ext), pattern(40, 30));

    std::vector<std::pair<QString, QByteArray>> files = {
        {"empty", {}},
        {"header-only", good.left(std::min<qsizetype>(good.size() - 1, 26))},
        {"cut-third", good.left(good.size() / 3)},
        {"cut-near-end", good.left(good.size() - 3)},
        {ext == "wmf" ? "huge-box" : "beyond-pixel-limit", oversized(ext, good)},
    };
    // Runs of bytes set to 0xff or 0: four bytes at a time through the headers, eight at 12
    // places through the whole file.
    auto overwrite = [&](qsizetype at, qsizetype length, char value) {
        QByteArray b = good;
        for (qsizetype i = at; i < std::min<qsizetype>(b.size(), at + length); ++i)
            b[i] = value;
        // The checks that would refuse the file before its content is looked at are kept.
        if (ext == "wmf")
            fixPlaceableChecksum(b);
        if (ext == "png")
            fixChunkChecksums(b);
        files.emplace_back(QStringLiteral("%1x%2-at-%3").arg(value ? "ff" : "00").arg(length).arg(at), b);
    };
    for (qsizetype at = 4; at <= 64; at += 4) {
        overwrite(at, 4, char(0xff));
        overwrite(at, 4, 0);
    }
    for (int place = 1; place <= 12; ++place)
        overwrite(qsizetype(good.size()) * place / 13, 8, char(0xff));

    // Pictures of one row or one column, as long as the format can hold.
    if (ext != "ico" && ext != "wmf") {
        const Format format = *imaging::codecs::formatOfFileName("x." + ext);
        const int longest = format == Format::Gif || format == Format::Jpeg || format == Format::Pcx ? 65500 : 70000;
        files.emplace_back("one-row", encoded(format, pattern(longest, 1)));
        files.emplace_back("one-column", encoded(format, pattern(1, longest)));
    }
    return files;
}

// Metafiles with one record that asks for trouble: every function the player knows, with no
// parameters, with parameters all 0xffff and all 0x8000; and records whose size is wrong.
std::vector<std::pair<QString, QByteArray>> hostileMetafiles()
{
    static const unsigned kFunctions[] = {
        0x0035, 0x0037, 0x0102, 0x0103, 0x0104, 0x0105, 0x0106, 0x0107, 0x0108, 0x0127, 0x012C, 0x012D,
        0x012E, 0x0142, 0x01F0, 0x01F9, 0x0201, 0x0209, 0x020B, 0x020C, 0x020D, 0x020E, 0x020F, 0x0211,
        0x0213, 0x0214, 0x0220, 0x0234, 0x00F7, 0x001E, 0x02FA, 0x02FB, 0x02FC, 0x0324, 0x0325, 0x0410,
        0x0412, 0x0415, 0x0416, 0x0418, 0x041B, 0x041F, 0x0521, 0x0538, 0x061C, 0x061D, 0x06FF, 0x0817,
        0x081A, 0x0830, 0x0940, 0x0A32, 0x0B41, 0x0F43, 0x0626, 0x0419, 0x0548, 0x0922, 0x0d33,
    };
    std::vector<std::pair<QString, QByteArray>> files;
    for (unsigned function : kFunctions) {
        for (unsigned value : {0u, 0xffffu, 0x8000u}) {
            QByteArray records;
            // A brush, a pen and a font first, so that drawing records have objects selected.
            wmfRecord(records, 0x02FC, {0, 0x00ff, 0, 0});
            wmfRecord(records, 0x012D, {0});
            wmfRecord(records, 0x02FA, {0, 3, 0, 0, 0});
            wmfRecord(records, 0x012D, {1});
            wmfRecord(records, function, std::vector<unsigned>(value ? 24 : 0, value));
            files.emplace_back(QStringLiteral("record-%1-%2").arg(function, 4, 16, QLatin1Char('0')).arg(value, 0, 16),
                               wmfWithRecords(100, 100, 96, records));
        }
    }
    for (std::uint32_t size : {0u, 1u, 2u, 0x7fffffffu, 0xffffffffu}) {
        QByteArray records;
        put32(records, size);
        put16(records, 0x041B);
        for (unsigned w : {10u, 10u, 0u, 0u})
            put16(records, w);
        files.emplace_back(QStringLiteral("record-size-%1").arg(size), wmfWithRecords(100, 100, 96, records));
    }
    return files;
}

// The boxes a command may show: its own, and the component's (the reading and writing ones,
// each codec error followed by the writing box).
bool onlyOwnBoxes(const std::vector<RecordedBox>& boxes, const QSet<QString>& captions, const QString& writeName,
                  bool viewing)
{
    static const QRegularExpression reading(QStringLiteral("^Reading (bmp|gif|jpg|pcx|png|tif) file failed$"));
    const QString writing = QStringLiteral("Writing %1 file failed").arg(writeName);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const RecordedBox& box = boxes[i];
        using platform::MsgDlgType;
        if (box.buttons != std::vector<platform::MsgDlgBtn>{platform::mbOK})
            return false;
        if (box.type == MsgDlgType::mtInformation && reading.match(box.text).hasMatch())
            continue;
        if (viewing) {
            if (box.type != MsgDlgType::mtError || box.text != QLatin1String("Error Loading Image"))
                return false;
            continue;
        }
        if (box.type == MsgDlgType::mtError && box.text.startsWith(QLatin1String("Error Reading File "))
            && captions.contains(box.text.mid(19)))
            continue;
        // The codec's text, then the component's.
        if (box.type == MsgDlgType::mtError && i + 1 < boxes.size() && boxes[i + 1].text == writing
            && boxes[i + 1].type == MsgDlgType::mtInformation) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::string describe(const std::vector<RecordedBox>& boxes)
{
    std::string out;
    for (const RecordedBox& box : boxes) {
        out += '[';
        out += box.text.toStdString();
        out += "] ";
    }
    return out;
}

} // namespace

TEST(BadInput, DamagedAndHostileFilesAreViewedAndConvertedWithOnlyTheCommandsOwnBoxes)
{
    // The files of each kind.
    std::map<QString, std::vector<std::pair<QString, QByteArray>>> byKind;
    QDirIterator corpus(QStringLiteral(PICTAVO_FUZZ_CORPUS), QDir::Files, QDirIterator::Subdirectories);
    while (corpus.hasNext()) {
        const QFileInfo info(corpus.next());
        const QString folder = info.dir().dirName();
        const QString ext = extensionForCorpus(folder);
        if (ext.isEmpty() || info.fileName().startsWith('.'))
            continue;
        QByteArray bytes = testing_support::readFile(info.filePath());
        if (folder == "exif")
            bytes = withApp1(encoded(Format::Jpeg, pattern(16, 8)), bytes);
        byKind[ext].emplace_back(folder + "-" + info.fileName(), bytes);
    }
    for (const auto& [ext, browse] : kKinds)
        for (auto& [name, bytes] : damagedFiles(ext))
            byKind[ext].emplace_back("made-" + name, std::move(bytes));
    for (auto& [name, bytes] : hostileMetafiles())
        byKind["wmf"].emplace_back("made-" + name, std::move(bytes));

    MainWindowFixture f;
    f.create();
    TForm1& form = f.form();
    const QString browsing = f.start().path();
    const QString out = QDir(browsing).filePath(QStringLiteral("out"));
    QDir().mkdir(out);

    for (const auto& [ext, files] : byKind) {
        SCOPED_TRACE(ext.toStdString());
        for (const QString& name : entries(browsing))
            if (name != QLatin1String("out"))
                QFile::remove(QDir(browsing).filePath(name));
        QSet<QString> captions;
        for (const auto& [name, bytes] : files) {
            writeFile(QDir(browsing).filePath(name + "." + ext), bytes);
            captions << name + "." + ext;
        }
        const QStringList written = entries(browsing);
        f.modal().ignoringBoxes([&] { (form.*kKinds.at(ext))(); });
        ASSERT_EQ(form.ListView1->itemCount(), int(files.size()));

        f.modal().tolerateBoxes();
        for (int i = 0; i < form.ListView1->itemCount(); ++i) {
            const QString caption = form.ListView1->caption(i);
            SCOPED_TRACE(caption.toStdString());
            form.ListView1->clearSelection();
            form.ListView1->item(i)->setSelected(true);
            f.modal().clearRecord();
            form.ViewButtonClick();
            // The viewer paints what it holds.
            QApplication::processEvents();
            (ext == "wmf" ? static_cast<QWidget*>(Form7) : OKBottomDlg)->grab();
            EXPECT_TRUE(onlyOwnBoxes(f.modal().boxes(), {}, {}, true)) << describe(f.modal().boxes());
            // Refused as a failed load, never allocated.
            if (caption.startsWith(QLatin1String("made-beyond-pixel-limit"))) {
                EXPECT_EQ(f.modal().boxes().size(), 1u);
            }
            EXPECT_EQ(platform::GetCurrentDir(), browsing);
        }

        // Every target offered, all the files in one run: by turns decoded ahead on workers and
        // each in its turn.
        int run = 0;
        for (const TForm6::Target& target : TForm6::targets()) {
            if (target.kind == form.catalogue().currentKind())
                continue;
            SCOPED_TRACE(kindInfo(target.kind).extension);
            form.catalogue().decodeThreads = run++ % 2 ? -1 : 0;
            form.ListView1->selectAll();
            f.modal().clearRecord();
            f.modal().form([&](platform::ModalForm& d) {
                auto& dialog = static_cast<TForm6&>(d);
                (dialog.*target.radio)->setChecked(true);
                dialog.Edit1->setText(out);
                dialog.BitBtn2->click();
            });
            form.Convert1Click();
            const char* writeName = imaging::codecs::codecFor(*kindInfo(target.kind).format).name();
            EXPECT_TRUE(onlyOwnBoxes(f.modal().boxes(), captions, QLatin1String(writeName), false))
                << describe(f.modal().boxes());
            EXPECT_EQ(platform::GetCurrentDir(), browsing);
            EXPECT_EQ(entries(browsing), written);  // no "$.bmp", nothing else
            // Only finished files under the converted names.
            for (const QString& name : entries(out)) {
                const QString source = QFileInfo(name).completeBaseName() + "." + ext;
                EXPECT_TRUE(captions.contains(source) && name.endsWith(QLatin1String(kindInfo(target.kind).outputExtension)))
                    << name.toStdString();
                EXPECT_TRUE(imaging::codecs::decodeFile(QDir(out).filePath(name)).ok) << name.toStdString();
                QFile::remove(QDir(out).filePath(name));
            }
        }
        f.modal().tolerateBoxes(false);
    }
}
