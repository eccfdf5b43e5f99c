/*
 * Builds each secondary window, publishes it through its own pointer variable, and keeps a
 * matching reset for teardown.
 */
#include "app/windows.h"

#include "catalogue/thumbsize_dialog.h"
#include "convert/convert_dialog.h"
#include "fileops/copy_dialog.h"
#include "fileops/rename_dialog.h"
#include "help/about_box.h"
#include "view_print/metafile_viewer.h"
#include "view_print/thumbnail_form.h"
#include "view_print/viewer_window.h"

template <class Form>
void ProgramWindows::create(Form*& instance)
{
    auto form = std::make_unique<Form>();
    instance = form.get();
    windows_.push_back({std::move(form), [&instance] { instance = nullptr; }});
}

ProgramWindows::ProgramWindows()
{
    create(Form2);
    create(Form3);
    create(Form4);
    create(Form5);
    create(OKBottomDlg);
    create(AboutBox);
    create(Form6);
    create(Form7);
}

ProgramWindows::~ProgramWindows()
{
    while (!windows_.empty()) {
        // Runs before pop_back deletes the window, so code reached from its destructor finds null,
        // not a form being destroyed.
        windows_.back().forget();
        windows_.pop_back();
    }
}
