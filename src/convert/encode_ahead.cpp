#include "convert/encode_ahead.h"

#include "imaging/codecs/pixels.h"
#include "imaging/graphics.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <system_error>

namespace {

constexpr int kSyncThreads = 4;

} // namespace

QString convertedName(const QString& name, const char* extension)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? name.left(dot) : name) + QLatin1String(extension);
}

EncodeAhead::EncodeAhead(QStringList paths, const Settings& settings, int threads)
    : paths_(std::move(paths))
    , settings_(settings)
    , done_(std::size_t(paths_.size()))
{
    if (threads < 0 || paths_.isEmpty())
        return;
    synced_.assign(std::size_t(paths_.size()), 0);
    // Each sync waits on the disk, not the processor: a few at once let the file system commit
    // them together.
    try {
        for (int i = 0; i < kSyncThreads; ++i)
            syncers_.emplace_back([this](std::stop_token stop) { syncing(stop); });
    } catch (const std::system_error&) {
        // Fewer syncing threads, or none: then each file's save syncs it.
    }
    imaging::AheadOptions options;
    options.threads = threads;
    if (settings_.source == Source::Raster)
        options.fileOf = [this](int index) { return paths_[index]; };
    ahead_ = std::make_unique<imaging::DecodeAhead<imaging::LoadOutcome>>(
        int(paths_.size()), [this](int index, imaging::codecs::DecodeBudget* budget) { return work(index, budget); },
        options);
}

imaging::LoadOutcome EncodeAhead::work(int index, imaging::codecs::DecodeBudget* budget)
{
    File file;
    try {
        file = convert(paths_[index], settings_, budget);
    } catch (...) {
        // Out of memory: the component would hold nothing, and a save of nothing fails.
        file = {};
        file.outcome.kind = imaging::LoadOutcome::Kind::DecoderRaised;
        file.encoded = imaging::encodeForSave(QImage(), settings_.format, settings_.options);
    }
    imaging::LoadOutcome outcome = std::move(file.outcome);
    done_[std::size_t(index)] = std::move(file);
    queueSync(index);
    return outcome;
}

EncodeAhead::~EncodeAhead()
{
    ahead_.reset();  // the workers queue no more
    for (std::jthread& syncer : syncers_)
        syncer.request_stop();
}

void EncodeAhead::queueSync(int index)
{
    {
        std::lock_guard lock(syncMutex_);
        if (!syncers_.empty() && done_[std::size_t(index)].encoded.staged) {
            toSync_.push_back(index);
        } else {
            synced_[std::size_t(index)] = 1;
            return;
        }
    }
    syncQueued_.notify_one();
}

void EncodeAhead::syncing(std::stop_token stop)
{
    std::unique_lock lock(syncMutex_);
    for (;;) {
        // Files still waiting when the run ends are not synced: nobody puts them in place.
        syncQueued_.wait(lock, stop, [&] { return !toSync_.empty(); });
        if (stop.stop_requested())
            return;
        // The earliest in list order first: that is the one the taker wants next.
        auto first = std::min_element(toSync_.begin(), toSync_.end());
        const int index = *first;
        toSync_.erase(first);
        lock.unlock();
        try {
            imaging::syncStaged(done_[std::size_t(index)].encoded);
        } catch (...) {
            // Out of memory: the file's save tries the sync again, or reports it unsynced.
        }
        lock.lock();
        synced_[std::size_t(index)] = 1;
        syncDone_.notify_all();
    }
}

EncodeAhead::File EncodeAhead::take(int index)
{
    if (!ahead_)
        return convert(paths_.at(index), settings_);
    imaging::LoadOutcome outcome = ahead_->take(index);
    {
        std::unique_lock lock(syncMutex_);
        syncDone_.wait(lock, [&] { return synced_[std::size_t(index)] != 0; });
    }
    File file = std::move(done_.at(std::size_t(index)));
    file.outcome = std::move(outcome);
    return file;
}

EncodeAhead::File EncodeAhead::convert(const QString& path, const Settings& settings,
                                       imaging::codecs::DecodeBudget* budget)
{
    using imaging::LoadOutcome;
    File file;
    // The decoded picture's memory is held from the budget until it has been encoded.
    imaging::codecs::DecodeBudget::Share share(budget);
    // The source's own bytes, for the profile, EXIF and XMP that a target able to hold them carries.
    QByteArray source;
    if (settings.source == Source::Raster) {
        file.outcome = imaging::loadImageFile(path, settings.readBits, settings.dither, QSize(), &share,
                                              imaging::codecs::formatCarriesMetadata(settings.format) ? &source : nullptr);
    } else {
        try {
            imaging::Picture picture;
            picture.loadFromFile(path);
            const QSize size = settings.source == Source::Metafile ? QSize(300, 300) : QSize(32, 32);
            QImage image = imaging::renderOnWhite(*picture.graphic(), size);
            // Loaded back as a 24-bit bitmap file is, at the component's depth.
            if (settings.readBits < 24)
                image = imaging::codecs::reduceDepth(image, settings.readBits, settings.dither);
            file.outcome.kind = LoadOutcome::Kind::Raster;
            file.outcome.format = imaging::codecs::Format::Bmp;
            file.outcome.decoded.ok = true;
            file.outcome.decoded.image = std::move(image);
        } catch (const std::exception& e) {
            file.unreadable = true;
            file.error = QString::fromLocal8Bit(e.what());
            return file;
        }
    }

    // The picture the component holds after applying the load, which is what its save writes.
    // It is made fit for the target here, on the worker, while the bitmap is its pixels' only
    // holder: the profile carried with the numbers as they are, or, for a format that holds no
    // profile, the pixels converted to sRGB in place, which the component then holds as sRGB
    // too (it shows them the same, and a copy of a large picture would cost as much again).
    imaging::Picture held;
    imaging::codecs::CarriedMetadata metadata;
    switch (file.outcome.kind) {
    case LoadOutcome::Kind::Raster: {
        imaging::codecs::DecodeResult& decoded = file.outcome.decoded;
        auto bitmap = std::make_unique<imaging::Bitmap>(std::move(decoded.image), decoded.colourSpace);
        bool converted = false;
        metadata = imaging::fitColours(bitmap->image(), decoded.colourSpace, settings.format,
                                       {reinterpret_cast<const std::uint8_t*>(source.constData()), std::size_t(source.size())},
                                       &converted);
        if (converted) {
            decoded.colourSpace = imaging::codecs::ColourSpace::srgb();
            bitmap->setColourSpace(decoded.colourSpace);
        }
        decoded.image = bitmap->image();  // already in the bitmap's format: no copy
        held.setGraphic(std::move(bitmap));
        break;
    }
    case LoadOutcome::Kind::Graphic:
        held.setGraphic(file.outcome.graphic->clone());
        break;
    case LoadOutcome::Kind::GraphicFailed:
    case LoadOutcome::Kind::Unknown:
        return file;  // the load raises on the user-interface thread; nothing is saved
    case LoadOutcome::Kind::Missing:
    case LoadOutcome::Kind::DecoderRaised:
        break;  // an empty picture
    }
    source = QByteArray();
    const QImage image = imaging::imageToSave(held);
    imaging::codecs::EncodeOptions options = settings.options;
    options.metadata = &metadata;
    file.encoded = imaging::encodeAndStage(
        image, settings.format, options,
        QDir(settings.targetFolder).filePath(convertedName(QFileInfo(path).fileName(), settings.extension)));
    return file;
}
