// help-bench: how fast the help window opens a large help file and answers each keystroke of a
// full-text search.
//
//   help-bench [--topics N | --file FILE] [--runs N] [--keep FILE]
//
// Writes a help file of N generated topics (1,000 by default, about 5 MB: chapters of twenty
// topics, each of about 800 words in paragraphs, lists and headings with links to other
// topics, drawn from a vocabulary of 20,000 made-up words with a natural spread of common and
// rare ones), or a copy of FILE (the shipped data/pictavo.hlp, say), into a temporary folder,
// then on the offscreen platform with the real help window:
//
//   open    the Help command (HELP_CONTENTS) on a help file it has not read yet: reading,
//           the finder's contents, the first topic; --runs times (5), in a new window each
//           time, and again in a window that is open already
//   keys    the Search Help command, then each query of a fixed list typed into the search
//           field one key at a time; each key is timed until its results are listed and the
//           window has handled every event it caused. A first key typed the moment the window
//           has opened builds the search index, and is reported on its own.
//
// A stand-in for the program's main window is on screen first, as it is when a user asks for
// help. Times are wall-clock milliseconds of a steady clock. --keep writes the generated file.
// The queries of a given file are taken from its own words: the commonest, a rare one, and
// words of the middle of the list.
#include "bench/bench_program.h"
#include "platform/help/engine.h"
#include "platform/help/document.h"
#include "platform/help/search.h"
#include "platform/help/window.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTabWidget>
#include <QThread>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utime.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Made-up words of two to four syllables; word i is drawn with a chance proportional to
// 1 / (i + 1), so a few are very common and most are rare, as in real text.
class Words {
public:
    explicit Words(int count)
    {
        static const char* syllables[] = {"ka", "lo", "mi", "ne", "ro", "ta", "vi", "su", "pe", "da", "gor", "lin",
                                          "mar", "tes", "qua", "bri", "sta", "vel", "nox", "pri", "con", "fil",
                                          "ren", "dex", "mo", "ar", "en", "is", "ul", "or"};
        QRandomGenerator rng(42);
        while (int(words_.size()) < count) {
            QByteArray w;
            const int n = 2 + int(rng.bounded(3));
            for (int i = 0; i < n; ++i)
                w += syllables[rng.bounded(int(std::size(syllables)))];
            words_.push_back(w);
        }
        double sum = 0;
        for (int i = 0; i < count; ++i)
            cumulative_.push_back(sum += 1.0 / (i + 1));
    }

    const QByteArray& pick(QRandomGenerator& rng) const
    {
        const double x = rng.generateDouble() * cumulative_.back();
        const auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), x);
        return words_[std::size_t(it - cumulative_.begin())];
    }
    const QByteArray& at(std::size_t i) const { return words_[i]; }

private:
    std::vector<QByteArray> words_;
    std::vector<double> cumulative_;
};

QByteArray generate(const Words& words, int topics)
{
    QRandomGenerator rng(7);
    auto sentence = [&](int length) {
        QByteArray s;
        for (int i = 0; i < length; ++i) {
            if (i)
                s += ' ';
            s += words.pick(rng);
        }
        s[0] = char(std::toupper(s[0]));
        return s + '.';
    };
    QByteArray out = "@pictavo-help 1\n@title Generated Help\n@contents t0\n\n";
    for (int t = 0; t < topics; ++t) {
        out += "@topic t" + QByteArray::number(t) + ' ' + sentence(3).chopped(1) + '\n';
        if (t % 20 != 0)
            out += "@parent t" + QByteArray::number(t - t % 20) + '\n';
        else if (t > 0)
            out += "@parent t0\n";
        out += "@keywords " + words.pick(rng) + "; " + words.pick(rng) + ' ' + words.pick(rng) + "; " + words.pick(rng)
            + '\n';
        for (int section = 0; section < 3; ++section) {
            out += "= " + sentence(2).chopped(1) + '\n';
            for (int para = 0; para < 3; ++para) {
                for (int s = 0; s < 5; ++s) {
                    out += sentence(8 + int(rng.bounded(10)));
                    out += s % 2 ? "\n" : " ";
                }
                out += "See [[t" + QByteArray::number(rng.bounded(topics)) + "]] and *" + words.pick(rng) + "*.\n\n";
            }
            for (int item = 0; item < 3; ++item)
                out += "- " + sentence(6) + '\n';
            out += '\n';
        }
    }
    return out + "@end\n";
}

struct Figures {
    std::vector<double> ms;
    double median() const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double first() const { return ms.empty() ? 0 : ms.front(); }
};

// Gives the file a time stamp of its own, so that the engine reads it again, and times the help
// command until the window has handled every event it caused.
double timeCommand(QWidget& owner, const QString& path, unsigned command, time_t age)
{
    const time_t stamp = time(nullptr) - age;
    const utimbuf times{stamp, stamp};
    utime(QFile::encodeName(path).constData(), &times);
    const auto start = Clock::now();
    platform::WinHelp(&owner, path, command, 0);
    QApplication::processEvents();
    return msSince(start);
}

void typeKey(QLineEdit* edit, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
}

int usage()
{
    std::fprintf(stderr, "usage: help-bench [--topics N | --file FILE] [--runs N] [--keep FILE]\n");
    return 1;
}

// The words of a text, commonest first (ties in the order of their first appearance).
std::vector<QByteArray> wordsByCount(const QByteArray& text)
{
    QHash<QByteArray, int> count;
    std::vector<QByteArray> order;
    for (const QString& word : QString::fromUtf8(text).toLower().split(QRegularExpression(QStringLiteral("[^a-z]+")),
                                                                        Qt::SkipEmptyParts)) {
        const QByteArray w = word.toUtf8();
        if (count[w]++ == 0)
            order.push_back(w);
    }
    std::stable_sort(order.begin(), order.end(), [&](const QByteArray& a, const QByteArray& b) { return count[a] > count[b]; });
    return order;
}

} // namespace

int main(int argc, char** argv)
{
    int topics = 1000;
    int runs = 5;
    QString keep, given;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--topics") == 0 && i + 1 < argc)
            topics = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc)
            given = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else
            return usage();
    }
    if (topics < 1 || runs < 1)
        return usage();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The program's main window is on screen before any help is asked for: what the first window
    // of a process pays once (the fonts, the style) is not counted as the help's.
    QMainWindow program;
    program.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Help"));
    auto* list = new QListWidget(&program);
    list->addItems({QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002.JPG")});
    program.setCentralWidget(list);
    program.statusBar()->showMessage(QStringLiteral("2 files"));
    program.show();
    QApplication::processEvents();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pictavo.hlp"));
    const Words words(20000);
    QByteArray text;
    if (given.isEmpty()) {
        text = generate(words, topics);
    } else {
        QFile f(given);
        if (!f.open(QIODevice::ReadOnly))
            return std::fprintf(stderr, "cannot read %s\n", qPrintable(given)), 1;
        text = f.readAll();
    }
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return std::fprintf(stderr, "cannot write %s\n", qPrintable(path)), 1;
    }
    if (!keep.isEmpty())
        QFile::copy(path, keep);
    if (given.isEmpty())
        std::printf("help file: %d topics, %.1f MB\n", topics, text.size() / 1048576.0);
    else
        std::printf("help file: %s, %.1f KB\n", qPrintable(given), text.size() / 1024.0);

    // Reading alone, for the share of the opening it takes, and the search index, which the
    // window builds when the first key is typed into the search.
    Figures reading, indexing;
    for (int r = 0; r < runs; ++r) {
        auto start = Clock::now();
        const platform::HelpReadResult read = platform::readHelpFile(path);
        reading.ms.push_back(msSince(start));
        if (!read.document || !read.document->warnings.isEmpty())
            return std::fprintf(stderr, "the help file does not read cleanly\n"), 1;
        start = Clock::now();
        const platform::HelpSearch search(*read.document);
        indexing.ms.push_back(msSince(start));
    }

    // Each run a new window and a file not read before (the engine reads a changed file again).
    Figures opening;
    for (int r = 0; r < runs; ++r) {
        QWidget owner;
        opening.ms.push_back(timeCommand(owner, path, platform::HELP_CONTENTS, 1000 * (r + 1)));
    }

    // The same in a help window that is open already: the file read again, the finder and the
    // topic made anew, without the window's own making and first showing.
    Figures reopening;
    {
        QWidget kept;
        platform::WinHelp(&kept, path, platform::HELP_CONTENTS, 0);
        QApplication::processEvents();
        for (int r = 0; r < runs; ++r)
            reopening.ms.push_back(timeCommand(kept, path, platform::HELP_CONTENTS, 500 * (r + 1)));
    }

    // The first key typed the moment the window has opened builds the index.
    double atOnce = 0;
    {
        QWidget first;
        timeCommand(first, path, platform::HELP_FINDER, 100);
        platform::helpWindow()->finder->setCurrentIndex(2);
        const auto start = Clock::now();
        typeKey(platform::helpWindow()->searchEdit, QLatin1Char('k'));
        QApplication::processEvents();
        atOnce = msSince(start);
    }

    // The keys of a user, who starts typing a moment after the window has opened.
    QWidget owner;
    platform::WinHelp(&owner, path, platform::HELP_FINDER, 0);
    platform::HelpWindow* window = platform::helpWindow();
    window->finder->setCurrentIndex(2);
    QApplication::processEvents();
    QThread::msleep(300);
    // The commonest word, a rare one, two words at once, a single letter, and no word at all.
    std::vector<QByteArray> queries{words.at(0), words.at(15000), words.at(40) + ' ' + words.at(900), "k",
                                    words.at(3) + ' ' + words.at(7) + ' ' + words.at(2000), "zzzq"};
    if (!given.isEmpty()) {
        const std::vector<QByteArray> own = wordsByCount(text);
        if (own.size() < 20)
            return std::fprintf(stderr, "%s holds too few words\n", qPrintable(given)), 1;
        const auto at = [&](double share) { return own[std::size_t(double(own.size() - 1) * share)]; };
        queries = {at(0), at(0.9), at(0.05) + ' ' + at(0.3), "k", at(0.01) + ' ' + at(0.02) + ' ' + at(0.5), "zzzq"};
    }
    Figures keys;
    double firstKey = -1;
    long results = 0;
    for (const QByteArray& query : queries) {
        window->searchEdit->clear();
        QApplication::processEvents();
        for (char c : query) {
            const auto start = Clock::now();
            typeKey(window->searchEdit, QLatin1Char(c));
            QApplication::processEvents();
            const double ms = msSince(start);
            if (firstKey < 0)
                firstKey = ms;
            else
                keys.ms.push_back(ms);
            results += window->searchResults->count();
        }
    }

    std::printf("read and parse: median %.1f ms, max %.1f ms (%d runs)\n", reading.median(), reading.max(), runs);
    std::printf("open (Help command, new file): first %.1f ms, median %.1f ms, max %.1f ms (%d runs)\n",
                opening.first(), opening.median(), opening.max(), runs);
    std::printf("open again (window open, file changed): first %.1f ms, median %.1f ms, max %.1f ms (%d runs)\n",
                reopening.first(), reopening.median(), reopening.max(), runs);
    std::printf("search index alone: median %.1f ms, max %.1f ms\n", indexing.median(),
                indexing.max());
    std::printf("first search key the moment the window opened (builds the index): %.1f ms\n", atOnce);
    std::printf("first search key 300 ms after opening: %.1f ms\n", firstKey);
    std::printf("search keys: %zu, median %.1f ms, max %.1f ms, %ld topics listed in all\n", keys.ms.size(),
                keys.median(), keys.max(), results);
    std::printf("peak rss %.0f MB\n", bench::peakRssMb());
    return 0;
}
