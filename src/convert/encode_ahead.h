// The files of a conversion run, loaded as the viewer's component would load them and encoded
// as its save would write them, ahead on the decode-ahead's workers; the user-interface thread
// takes them in list order, hands each load to the component and does the save's file step.
//
// The staged files are synced by a few threads with a queue of their own rather than a pool's:
// the files come in the order the workers finish them and are synced earliest in list order
// first, and where no thread could be started each file's save syncs its own, which only
// threads started here can tell.
#pragma once

#include "imaging/decode_ahead.h"
#include "imaging/loading.h"
#include "imaging/saving.h"

#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The name of the converted file: the part of name from its last dot on replaced by extension
// (".png"), or extension appended to a name without a dot.
QString convertedName(const QString& name, const char* extension);

class EncodeAhead {
public:
    // How a source reaches the component: a raster file by its own name; a metafile drawn on a
    // white 300 x 300 bitmap, an icon on a white 32 x 32 one, loaded as a 24-bit bitmap.
    enum class Source { Raster, Metafile, Icon };

    struct Settings {
        Source source = Source::Raster;
        int readBits = 24;  // the component's reading depth
        bool dither = true;
        imaging::codecs::Format format = imaging::codecs::Format::Bmp;
        imaging::codecs::EncodeOptions options;  // the component's save settings for format
        // Where the converted files go (absolute) and the extension they get: each is written
        // there ahead of its turn, its writing to the disk started, and synced by a few threads
        // of their own while the workers go on to their next files; its turn then only puts
        // it in place.
        QString targetFolder;
        const char* extension = ".bmp";
    };

    struct File {
        // A metafile or icon that could not be read: nothing reaches the component.
        bool unreadable = false;
        QString error;
        imaging::LoadOutcome outcome;  // for the component's applyLoad
        imaging::EncodedFile encoded;  // the picture that load leaves, encoded and staged for the save
    };

    // paths: the sources in list order, absolute, so that the current directory may change
    // while they are read. threads as for the catalogue: 0 one per core, -1 none (each file is
    // done by take() when its turn comes).
    EncodeAhead(QStringList paths, const Settings& settings, int threads);
    ~EncodeAhead();
    EncodeAhead(const EncodeAhead&) = delete;
    EncodeAhead& operator=(const EncodeAhead&) = delete;

    // Waits for file index and hands it over; each index is taken once, in order.
    File take(int index);

    // The work of one file.
    static File convert(const QString& path, const Settings& settings,
                        imaging::codecs::DecodeBudget* budget = nullptr);

private:
    // The work of file index for the decode-ahead: converts it, keeps what it made beside the
    // load and queues its sync.
    imaging::LoadOutcome work(int index, imaging::codecs::DecodeBudget* budget);
    // Hands a worker's staged file to the syncing threads, or marks it done when there is
    // nothing to sync or no thread to do it (its turn's save syncs it then).
    void queueSync(int index);
    void syncing(std::stop_token stop);

    const QStringList paths_;
    const Settings settings_;
    // What a worker made beside the load; each slot is written by the worker of its index
    // before the decode-ahead hands that index over, and a staged file in it is synced before
    // take() moves it out.
    std::vector<File> done_;

    std::mutex syncMutex_;
    std::condition_variable_any syncQueued_;
    std::condition_variable syncDone_;
    std::deque<int> toSync_;
    std::vector<char> synced_;  // by index: nothing left for the syncing threads to do
    std::vector<std::jthread> syncers_;

    // Last: its workers, which queue syncs, stop before the syncing threads do.
    std::unique_ptr<imaging::DecodeAhead<imaging::LoadOutcome>> ahead_;
};
