// Parses arbitrary bytes as a placeable metafile and plays them into a small image.
#include "imaging/codecs/wmf.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

namespace {
// Text records need the application's font database, hence one offscreen application. It is
// never destroyed: at exit Qt's own globals are gone before a static one would be.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_wmf";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}
} // namespace

// Fontconfig keeps its pattern caches until exit; they are not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ensureApplication();
    const std::span<const std::uint8_t> bytes(data, size);
    if (!imaging::codecs::parseWmf(bytes).ok)
        return 0;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    imaging::codecs::playWmf(bytes, painter, QRectF(0, 0, 64, 48));  // ends early when over budget
    return 0;
}
