// The image kind commands, sorting and the directory pane's width.
#include "app/main_window.h"

#include "platform/application.h"
#include "platform/directory_list_box.h"
#include "platform/header_control.h"
#include "platform/image_list.h"
#include "platform/list_view.h"

#include <QAction>
#include <QProgressBar>
#include <QToolButton>

namespace {

// The common path of the seven kinds that show thumbnails of the thumbnail size; the thumb size
// commands come back after the rebuild.
void selectAndRebuild(TForm1& form, ImageKind kind)
{
    const TForm1::KindRow& row = TForm1::kinds()[std::size_t(kind)];
    (form.*row.item)->setChecked(true);
    (form.*row.button)->setChecked(true);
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

void TForm1::BMP1Click() { selectAndRebuild(*this, ImageKind::Bmp); }
void TForm1::Gif1Click() { selectAndRebuild(*this, ImageKind::Gif); }
void TForm1::Jpeg1Click() { selectAndRebuild(*this, ImageKind::Jpeg); }
void TForm1::Pcx1Click() { selectAndRebuild(*this, ImageKind::Pcx); }
void TForm1::Png1Click() { selectAndRebuild(*this, ImageKind::Png); }
void TForm1::Tiff1Click() { selectAndRebuild(*this, ImageKind::Tiff); }
void TForm1::Wmf1Click() { selectAndRebuild(*this, ImageKind::Wmf); }

void TForm1::Icon1Click()
{
    selectKind(ImageKind::Icon);  // 32 x 32 image list, thumb size commands disabled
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
