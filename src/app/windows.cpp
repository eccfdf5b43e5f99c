/*
 * Creates the secondary windows in a fixed order and takes them down from the back of windows_,
 * which owns them; the global instance pointers only refer to them.
 */
#include "app/windows.h"

#include "app/glyphs.h"
#include "catalogue/catalogue.h"
#include "catalogue/thumbsize_dialog.h"
#include "convert/convert_dialog.h"
#include "fileops/copy_dialog.h"
#include "fileops/rename_dialog.h"
#include "help/about_box.h"
#include "view_print/metafile_viewer.h"
#include "view_print/thumbnail_form.h"
#include "view_print/viewer_window.h"

template <class Form, class... Args>
void ProgramWindows::create(Form*& instance, Args&&... args)
{
    auto form = std::make_unique<Form>(std::forward<Args>(args)...);
    instance = form.get();
    // The reset captures the instance variable by reference, so that variable must outlive this
    // object.
    windows_.push_back({std::move(form), [&instance] { instance = nullptr; }});
}

ProgramWindows::ProgramWindows(Catalogue& catalogue)
    : catalogue_(catalogue)
{
    create(Form2, catalogue);
    create(Form3, catalogue.thumbSize());
    catalogue.setThumbnailComponent(Form3->PMultiImage1);
    create(Form4);
    create(Form5);
    create(OKBottomDlg);
    create(AboutBox, programIcon());
    create(Form6);
    create(Form7);
}

ProgramWindows::~ProgramWindows()
{
    catalogue_.setThumbnailComponent(nullptr);
    while (!windows_.empty()) {
        // Cleared before the window is destroyed, so that nothing run by its destruction reaches
        // it through the pointer.
        windows_.back().forget();
        windows_.pop_back();
    }
}
