// pictavo-image: Pictavo's image reading and writing from the command line.
//
//   pictavo-image info FILE                 kind, size and depth, as Pictavo reads the file
//   pictavo-image decode FILE OUT.png       what Pictavo's reader makes of FILE, as a PNG
//   pictavo-image convert --to KIND [--dir DIR] FILE...
//                                           converts as Pictavo's Convert command does
//
// Exit status 0 on success, 1 on any failure (the reason goes to stderr).
#include "imaging/codecs/bytes.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/file_io.h"
#include "imaging/graphics.h"
#include "imaging/multi_image.h"
#include "imaging/saving.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace imaging;

namespace {

void printErr(const QString& text)
{
    std::fprintf(stderr, "pictavo-image: %s\n", text.toLocal8Bit().constData());
}

void printOut(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
}

int usage()
{
    std::fputs("usage: pictavo-image info FILE\n"
               "       pictavo-image decode FILE OUT.png\n"
               "       pictavo-image convert --to bmp|gif|jpeg|pcx|png|tiff [--dir DIR] FILE...\n",
               stderr);
    return 1;
}

// A file as the program loads it: the loading contract at full size and 24 bits.
struct Loaded {
    QString kind;      // "png", "ico", "wmf", ...
    QImage image;      // raster pictures, in the file's own numbers
    codecs::ColourSpace colours;       // what those numbers mean
    std::unique_ptr<Graphic> graphic;  // icons and metafiles
    QSize size;
    int depth = 0;
};

// With bytes, a raster file's whole content comes back there too.
std::optional<Loaded> load(const QString& path, QString& error, QByteArray* bytes = nullptr)
{
    LoadOutcome outcome = loadImageFile(path, 24, true, {}, nullptr, bytes);
    Loaded loaded;
    switch (outcome.kind) {
    case LoadOutcome::Kind::Missing:
        error = QStringLiteral("%1: File not found").arg(path);
        return std::nullopt;
    case LoadOutcome::Kind::DecoderRaised:
        error = QStringLiteral("%1: %2 (the decoder raised)").arg(path, readFailedText(outcome.format));
        return std::nullopt;
    case LoadOutcome::Kind::GraphicFailed:
    case LoadOutcome::Kind::Unknown:
        error = QStringLiteral("%1: %2").arg(path, outcome.error);
        return std::nullopt;
    case LoadOutcome::Kind::Raster:
        if (!outcome.decoded.ok || outcome.decoded.image.isNull()) {
            error = QStringLiteral("%1: %2").arg(path, readFailedText(outcome.format));
            if (!outcome.decoded.error.isEmpty())
                error += QStringLiteral(": ") + outcome.decoded.error;
            return std::nullopt;
        }
        loaded.kind = QLatin1String(codecs::codecFor(outcome.format).name());
        loaded.size = outcome.decoded.fileSize.isValid() ? outcome.decoded.fileSize : outcome.decoded.image.size();
        loaded.depth = outcome.decoded.fileBitsPerPixel;
        loaded.image = std::move(outcome.decoded.image);
        loaded.colours = std::move(outcome.decoded.colourSpace);
        return loaded;
    case LoadOutcome::Kind::Graphic:
        loaded.graphic = std::move(outcome.graphic);
        loaded.size = QSize(loaded.graphic->width(), loaded.graphic->height());
        if (const auto* icon = dynamic_cast<const Icon*>(loaded.graphic.get())) {
            loaded.kind = QStringLiteral("ico");
            loaded.depth = icon->depth();
        } else {
            loaded.kind = QStringLiteral("wmf");
            loaded.depth = 24;  // what it renders to: a bitmap of the screen's format
        }
        return loaded;
    }
    error = QStringLiteral("%1: cannot be read").arg(path);
    return std::nullopt;
}

int info(const QString& path)
{
    QString error;
    const std::optional<Loaded> loaded = load(path, error);
    if (!loaded) {
        printErr(error);
        return 1;
    }
    printOut(QStringLiteral("%1 %2x%3 %4-bit")
                 .arg(loaded->kind)
                 .arg(loaded->size.width())
                 .arg(loaded->size.height())
                 .arg(loaded->depth));
    return 0;
}

// The numbers as they are, with the profile they are in.
bool writePng(QImage image, const codecs::ColourSpace& colours, const QString& out, QString& error)
{
    const codecs::CarriedMetadata metadata = fitColours(image, colours, codecs::Format::Png);
    codecs::EncodeOptions options;
    options.bitsPerPixel = 24;
    options.metadata = &metadata;
    const codecs::EncodeResult written = codecs::encodeFile(image, out, codecs::Format::Png, options);
    if (!written.ok)
        error = QStringLiteral("%1: %2: %3").arg(out, writeFailedText(codecs::Format::Png), written.error);
    return written.ok;
}

int decode(const QString& path, const QString& out)
{
    QString error;
    const std::optional<Loaded> loaded = load(path, error);
    if (!loaded) {
        printErr(error);
        return 1;
    }
    QImage image = loaded->image;
    if (loaded->graphic) {
        // Icons keep their transparency; metafiles are played on white at their own size.
        if (const Icon* icon = dynamic_cast<const Icon*>(loaded->graphic.get()))
            image = icon->image();
        else
            image = renderOnWhite(*loaded->graphic, loaded->size);
    }
    if (image.isNull()) {
        printErr(QStringLiteral("%1: there is no image to write").arg(path));
        return 1;
    }
    if (!writePng(image, loaded->colours, out, error)) {
        printErr(error);
        return 1;
    }
    return 0;
}

struct Target {
    codecs::Format format;
    const char* extension;
};

std::optional<Target> targetOf(const QString& tag)
{
    static const struct {
        const char* tag;
        Target target;
    } table[] = {
        {"bmp", {codecs::Format::Bmp, ".bmp"}},   {"gif", {codecs::Format::Gif, ".gif"}},
        {"jpeg", {codecs::Format::Jpeg, ".jpg"}}, {"pcx", {codecs::Format::Pcx, ".pcx"}},
        {"png", {codecs::Format::Png, ".png"}},   {"tiff", {codecs::Format::Tiff, ".tif"}},
    };
    for (const auto& row : table)
        if (tag == QLatin1String(row.tag))
            return row.target;
    return std::nullopt;
}

// The name with the part from its last dot replaced (a dot before the last separator does not
// count); a name without a dot gets the extension appended.
QString withExtension(const QString& name, const QString& extension)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? name.left(dot) : name) + extension;
}

bool convertOne(const QString& path, const Target& target, const QString& dir, QString& error)
{
    QByteArray bytes;
    std::optional<Loaded> loaded = load(path, error, codecs::formatCarriesMetadata(target.format) ? &bytes : nullptr);
    if (!loaded)
        return false;

    // The image as the viewer's component holds it: a bitmap of the screen's format.
    QImage image;
    if (loaded->graphic) {
        const bool icon = dynamic_cast<const Icon*>(loaded->graphic.get()) != nullptr;
        image = renderOnWhite(*loaded->graphic, icon ? QSize(32, 32) : QSize(300, 300));
    } else {
        image = Bitmap(std::move(loaded->image)).image();
    }
    // Kept with their profile, EXIF and XMP where the target holds them, else made sRGB.
    const codecs::CarriedMetadata metadata = fitColours(
        image, loaded->colours, target.format,
        {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});

    const QFileInfo source(path);
    const QString folder = dir.isEmpty() ? source.path() : dir;
    const QString out = QDir(folder).filePath(withExtension(source.fileName(), QLatin1String(target.extension)));

    // Converting a file into its own kind in its own folder would replace the original.
    const QFileInfo outInfo(out);
    if (outInfo.exists() && outInfo.canonicalFilePath() == source.canonicalFilePath()) {
        error = QStringLiteral("%1: would overwrite the source file").arg(out);
        return false;
    }

    // The viewer's component's save settings, on a screen of 24 bits or more.
    codecs::EncodeOptions options = makeEncodeOptions(target.format, 24, true, 25, 0, sLZW, true);
    options.metadata = &metadata;
    const codecs::EncodeResult written = codecs::encodeFile(image, out, target.format, options);
    if (!written.ok) {
        error = QStringLiteral("%1: %2: %3").arg(out, writeFailedText(target.format), written.error);
        return false;
    }
    printOut(out);
    return true;
}

int convert(const QStringList& args)
{
    std::optional<Target> target;
    QString dir;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--to") && i + 1 < args.size()) {
            target = targetOf(args[++i]);
            if (!target) {
                printErr(QStringLiteral("unknown target kind '%1'").arg(args[i]));
                return usage();
            }
        } else if (arg == QLatin1String("--dir") && i + 1 < args.size()) {
            dir = args[++i];
        } else if (arg == QLatin1String("--")) {
            files += args.mid(i + 1);
            break;
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            files += arg;
        }
    }
    if (!target || files.isEmpty())
        return usage();
    if (!dir.isEmpty() && !QFileInfo(dir).isDir()) {
        printErr(QStringLiteral("%1: no such directory").arg(dir));
        return 1;
    }

    bool failed = false;
    for (const QString& file : files) {
        QString error;
        try {
            if (convertOne(file, *target, dir, error))
                continue;
        } catch (const std::exception& e) {
            error = QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(e.what()));
        }
        printErr(error);
        failed = true;
    }
    return failed ? 1 : 0;
}

// Qt's own chatter (fonts, the offscreen platform) is not this tool's output.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    // Playing metafiles paints text, which needs a GUI application; it never shows a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("info") && args.size() == 1)
            return info(args[0]);
        if (command == QLatin1String("decode") && args.size() == 2)
            return decode(args[0], args[1]);
        if (command == QLatin1String("convert"))
            return convert(args);
    } catch (const std::exception& e) {
        printErr(QString::fromLocal8Bit(e.what()));
        return 1;
    }
    return usage();
}
