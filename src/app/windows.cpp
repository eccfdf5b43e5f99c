#include "app/windows.h"

#include "catalogue/thumbsize_dialog.h"
#include "view_print/thumbnail_form.h"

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
}

ProgramWindows::~ProgramWindows()
{
    while (!windows_.empty()) {
        windows_.back().forget();
        windows_.pop_back();
    }
}
