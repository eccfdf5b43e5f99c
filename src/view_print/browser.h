// Browsing the catalogue from the viewer windows: View shows an item, and the keys step from
// it to the next, the previous, the first or the last item in the catalogue's present order,
// each loaded through the viewer's component as View loads it, a metafile in its own window.
// While a picture is shown, the next items in the direction of travel are decoded ahead on
// worker threads, so that a step shows its picture at once.
#pragma once

#include "view_print/viewer_commands.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QWidget;
class TForm7;
class TOKBottomDlg;

namespace view_print {

struct DecodedAhead;  // one item decoded ahead, in browser.cpp

class Browser {
public:
    // What the browser asks the catalogue: its captions in their present order, and whether a
    // command is working on it (steps are then ignored, as the catalogue's own input is).
    struct Catalogue {
        std::function<QStringList()> items;
        std::function<bool()> busy;
        // Whether pictures may be decoded ahead on worker threads (the catalogue's choice of
        // decode threads; without, each is read in its turn).
        std::function<bool()> decodeAhead;
    };

    // Takes over both windows' browsing and keep-zoom handlers, until it is destroyed.
    Browser(Catalogue catalogue, TOKBottomDlg& viewer, TForm7& metafileViewer);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Shows caption as View does, in the metafile viewer or the image viewer; the message
    // "Error Loading Image" when it cannot be loaded. The steps go on from it.
    void view(const QString& caption, bool metafile);

    // Shows the item that step leads to from the one shown last (or tried last, when it could
    // not be loaded), in the window its kind takes; from is the viewer window the step was
    // asked in, whose place the other window takes when the kind changes. Nothing happens at
    // either end of the catalogue.
    void step(Step step, QWidget& from);

    // How many pictures are decoded ahead of the one shown at most: within the picture memory
    // budget, and no more than a step can use before the next ones are there.
    static constexpr int kAhead = 3;

private:
    struct Ahead;
    class HideWatch;

    bool show(const QString& caption, bool metafile, QWidget* from, DecodedAhead* decoded);
    // What was decoded ahead for caption as the next step in direction, if it is that and its
    // file is still as it was read; all that was decoded ahead is dropped when it is not.
    std::unique_ptr<DecodedAhead> takeAhead(const QString& caption, int direction);
    // Starts decoding the items after index in direction, once nothing is decoded ahead: at
    // once, or as soon as the decodes that were dropped last have ended, so that two sets of
    // them never hold memory at the same time.
    void decodeAheadFrom(const QStringList& items, int index, int direction);
    void startPending();
    void dropAhead();
    // The frames of a large animation viewed in its turn are read on a worker, and start
    // playing when they are there, if the same picture is still shown; the picture itself is
    // shown at once.
    void readFramesApart(const QString& caption, const QByteArray& content);
    void framesRead();
    void dropFrames();

    Catalogue catalogue_;
    QPointer<TOKBottomDlg> viewer_;
    QPointer<TForm7> metafileViewer_;
    QString at_;       // the item shown, or tried, last
    int atIndex_ = -1; // where it stood then
    std::shared_ptr<Ahead> ahead_;
    // How many dropped sets of decodes are still ending on the disposal thread.
    std::shared_ptr<std::atomic<int>> retiring_;
    struct Pending {
        QStringList items;
        int index = -1;
        int direction = 1;
    } pending_;
    std::unique_ptr<HideWatch> hideWatch_;
    struct Frames;
    std::unique_ptr<Frames> frames_;
    int shown_ = 0;  // pictures shown in the image viewer so far
};

// Whether caption names a metafile, which the metafile viewer shows.
bool isMetafileName(const QString& caption);

} // namespace view_print
