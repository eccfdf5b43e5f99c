// Browsing the catalogue from the viewer windows: View shows an item, and the keys step from
// it to the next, the previous, the first or the last item in the catalogue's present order,
// each loaded through the viewer's component as View loads it, a metafile in its own window.
#pragma once

#include "view_print/viewer_commands.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TForm7;
class TOKBottomDlg;

namespace view_print {

class Browser {
public:
    // What the browser asks the catalogue: its captions in their present order, and whether a
    // command is working on it (steps are then ignored, as the catalogue's own input is).
    struct Catalogue {
        std::function<QStringList()> items;
        std::function<bool()> busy;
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

private:
    bool show(const QString& caption, bool metafile, QWidget* from);

    Catalogue catalogue_;
    QPointer<TOKBottomDlg> viewer_;
    QPointer<TForm7> metafileViewer_;
    QString at_;       // the item shown, or tried, last
    int atIndex_ = -1; // where it stood then
};

// Whether caption names a metafile, which the metafile viewer shows.
bool isMetafileName(const QString& caption);

} // namespace view_print
