// A CUPS daemon of the test's own, in a scratch folder with its own configuration and socket,
// with one raw queue whose backend (a script of ours) keeps each job's file for the test to
// read. While it lives, this thread's CUPS calls (Qt's printer list, our submissions) go to it.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testing_support {

class CupsQueue {
public:
    // The queue's name.
    static constexpr const char* kName = "pictavo-test";

    CupsQueue();
    ~CupsQueue();
    CupsQueue(const CupsQueue&) = delete;
    CupsQueue& operator=(const CupsQueue&) = delete;

    // Why the daemon or its queue could not be started (no cupsd on the machine, ...); empty
    // when the queue takes jobs.
    const QString& unavailable() const { return unavailable_; }

    // The file of the nth job (1, 2, ...) once the backend has written it whole, waiting for it
    // a while; empty when it does not come.
    QString job(int n) const;
    // The options the backend was given with the nth job.
    QString jobOptions(int n) const;

private:
    bool start();

    QTemporaryDir dir_;
    QProcess daemon_;
    QString unavailable_;
};

} // namespace testing_support
