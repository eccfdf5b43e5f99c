#include "view_print/browser.h"

#include "imaging/image.h"
#include "imaging/multi_image.h"
#include "platform/messagedlg.h"
#include "platform/status_bar.h"
#include "view_print/metafile_viewer.h"
#include "view_print/viewer_layout.h"
#include "view_print/viewer_window.h"

#include <QFileInfo>
#include <QScreen>

namespace view_print {

namespace {

// Moves window to corner, then just enough to lie inside its screen's available area.
void placeAt(QWidget& window, QPoint corner)
{
    window.move(corner);
    if (const QScreen* screen = window.screen()) {
        const QRect outer = window.frameGeometry();
        const QPoint inside = keptInside(outer, screen->availableGeometry());
        if (inside != outer.topLeft())
            window.move(inside);
    }
}

} // namespace

bool isMetafileName(const QString& caption)
{
    return QFileInfo(caption).suffix().compare(QLatin1String("wmf"), Qt::CaseInsensitive) == 0;
}

Browser::Browser(Catalogue catalogue, TOKBottomDlg& viewer, TForm7& metafileViewer)
    : catalogue_(std::move(catalogue)), viewer_(&viewer), metafileViewer_(&metafileViewer)
{
    viewer.onBrowse = [this](Step s) {
        if (viewer_)
            step(s, *viewer_);
    };
    metafileViewer.onBrowse = [this](Step s) {
        if (metafileViewer_)
            step(s, *metafileViewer_);
    };
    // One choice for both windows.
    viewer.onKeepZoom = [this](bool keep) {
        if (metafileViewer_)
            metafileViewer_->setKeepZoom(keep);
    };
    metafileViewer.onKeepZoom = [this](bool keep) {
        if (viewer_)
            viewer_->setKeepZoom(keep);
    };
}

Browser::~Browser()
{
    // The windows may have gone first, at the end of the run.
    if (viewer_) {
        viewer_->onBrowse = nullptr;
        viewer_->onKeepZoom = nullptr;
    }
    if (metafileViewer_) {
        metafileViewer_->onBrowse = nullptr;
        metafileViewer_->onKeepZoom = nullptr;
    }
}

void Browser::view(const QString& caption, bool metafile)
{
    at_ = caption;
    atIndex_ = catalogue_.items ? int(catalogue_.items().indexOf(caption)) : -1;
    show(caption, metafile, nullptr);
}

void Browser::step(Step step, QWidget& from)
{
    if (catalogue_.busy && catalogue_.busy())
        return;
    const QStringList items = catalogue_.items();
    const int count = int(items.size());
    if (count == 0)
        return;
    int at = atIndex_ >= 0 && atIndex_ < count && items[atIndex_] == at_ ? atIndex_ : int(items.indexOf(at_));
    int target = -1;
    switch (step) {
    case Step::Next:
        // An item that has gone from the catalogue was followed by the one now in its place.
        target = at >= 0 ? at + 1 : std::max(atIndex_, 0);
        break;
    case Step::Previous:
        target = at >= 0 ? at - 1 : std::min(atIndex_, count) - 1;
        break;
    case Step::First:
        target = 0;
        break;
    case Step::Last:
        target = count - 1;
        break;
    }
    if (target < 0 || target >= count || target == at)
        return;
    at_ = items[target];
    atIndex_ = target;
    show(at_, isMetafileName(at_), &from);
}

bool Browser::show(const QString& caption, bool metafile, QWidget* from)
{
    if (!viewer_ || !metafileViewer_)
        return false;
    TOKBottomDlg& viewer = *viewer_;
    TForm7& metafileViewer = *metafileViewer_;
    try {
        if (metafile) {
            metafileViewer.Image1->loadFromFile(caption);
            metafileViewer.opened();
            metafileViewer.setWindowTitle(caption);
            metafileViewer.StatusBar1->setPanelText(0, caption);
            if (from == &viewer)
                placeAt(metafileViewer, viewer.frameGeometry().topLeft());
            metafileViewer.show();
            metafileViewer.raise();
            metafileViewer.activateWindow();
            if (from == &viewer)
                viewer.hide();
            else if (from)
                metafileViewer.StatusBar1->repaintNow();
        } else {
            viewer.dropPicture();
            viewer.PMultiImage1->setImageName(caption);
            viewer.opened(caption);
            viewer.setWindowTitle(caption);
            viewer.StatusBar1->setPanelText(0, caption);
            if (from == &metafileViewer)
                viewer.takeOverAt(metafileViewer.frameGeometry().topLeft());
            viewer.Show();
            if (from == &metafileViewer)
                metafileViewer.hide();
            else if (from)
                viewer.repaintNow();
        }
        return true;
    } catch (const std::exception&) {
        platform::MessageDlg(QStringLiteral("Error Loading Image"), platform::MsgDlgType::mtError, platform::mbOK, 0);
        return false;
    }
}

} // namespace view_print
