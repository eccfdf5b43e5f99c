// The reading stage of the work done ahead, for files off the local disk (a share, where each
// call is a round trip): files opened and their reading started on reader threads of their
// own, many more at once than there are decoders, so that a decode finds its file open and its
// bytes on their way instead of waiting for the round trips one after another with a core idle.
#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace imaging {

class ReadAhead {
public:
    // fileOf(index): the path item index's decode will open (as the codecs will be given it, so
    // relative to the current directory, which must not change meanwhile), or an empty string
    // when it opens none. Readers work on items from the taker's position up to window items
    // ahead, while the files they have prepared and the taker has not passed stay within bytes.
    ReadAhead(int count, std::function<QString(int)> fileOf, int readers, int window, std::int64_t bytes);
    // The readers stop after the file they are on; files not taken are closed.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The taker has reached index: the window moves on.
    void advance(int index);

private:
    void reading();

    const int count_;
    const std::function<QString(int)> fileOf_;
    const int window_;
    const std::int64_t bytes_;

    std::mutex mutex_;
    std::condition_variable room_;
    int next_ = 0;
    int base_ = 0;
    std::int64_t held_ = 0;  // bytes of the files prepared and not yet past the taker
    std::vector<std::int64_t> read_;  // by index: what each holds
    std::vector<QByteArray> offered_;  // by index: the path of each file on offer, until passed
    bool stopping_ = false;
    std::vector<std::thread> readers_;
};

} // namespace imaging
