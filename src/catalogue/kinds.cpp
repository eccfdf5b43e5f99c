// The image kind commands, sorting and the directory pane's width.
#include "app/Unit1.h"

#include "platform/application.h"
#include "platform/dirlist.h"
#include "platform/headerstrip.h"
#include "platform/imagelist.h"
#include "platform/listview.h"

#include <QAction>
#include <QProgressBar>
#include <QToolButton>

namespace {

void select(QAction* item, QToolButton* button)
{
    item->setChecked(true);
    button->setChecked(true);
}

// The common path of the seven kinds that show thumbnails of the thumbnail size.
void selectAndRebuild(TForm1& form, QAction* item, QToolButton* button)
{
    select(item, button);
    platform::app().ProcessMessages();
    form.change();
}

} // namespace

void TForm1::change()
{
    SetImageSize();
    UpdateListbox();
    SizeEnable();
}

void TForm1::SizeEnable()
{
    ThumbSize1->setEnabled(true);
    ThumbSizeButton->setEnabled(true);
}

void TForm1::BMP1Click() { selectAndRebuild(*this, BMP1, BmpButton); }
void TForm1::Gif1Click() { selectAndRebuild(*this, Gif1, GifButton); }
void TForm1::Jpeg1Click() { selectAndRebuild(*this, Jpeg1, JpegButton); }
void TForm1::Pcx1Click() { selectAndRebuild(*this, Pcx1, PcxButton); }
void TForm1::Png1Click() { selectAndRebuild(*this, Png1, PngButton); }
void TForm1::Tiff1Click() { selectAndRebuild(*this, Tiff1, TiffButton); }
void TForm1::Wmf1Click() { selectAndRebuild(*this, Wmf1, WmfButton); }

void TForm1::Icon1Click()
{
    select(Icon1, IconButton);
    ImageList1->setWidth(32);
    ImageList1->setHeight(32);
    ThumbSize1->setEnabled(false);
    ThumbSizeButton->setEnabled(false);
    platform::app().ProcessMessages();
    UpdateListbox();
}

void TForm1::Sorted1Click()
{
    // The list view's sort type is the state; the menu item's own toggle on a click is undone
    // by setting its check from it.
    if (ListView1->sortType() == platform::SortType::stText) {
        ListView1->setSortType(platform::SortType::stNone);
        Sorted1->setChecked(false);
        UpdateListbox();
    } else {
        ListView1->setSortType(platform::SortType::stText);
        Sorted1->setChecked(true);
    }
}

void TForm1::HeaderControl1SectionResize()
{
    const int width = HeaderControl1->sectionWidth(0);
    DirectoryListBox1->setFixedWidth(width);
    DirectoryListBox1->setVisible(width > 0);
    ProgressBar1->move(width + 75, ProgressBar1->y());
}
