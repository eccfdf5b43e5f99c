// The main window over a scratch folder of pictures, printing to the PDF printer in that folder,
// and what reached the PDF read back.
#pragma once

#include "platform/application.h"
#include "platform/list_view.h"
#include "support/mainwindow_fixture.h"
#include "support/pdf_pages.h"

#include <QPrinter>
#include <QStringList>
#include <functional>

namespace print_testing {

// A colour for picture i, never white.
inline QRgb colourOf(int i)
{
    return qRgb((i * 53) % 200, (i * 97) % 200, (i * 29 + 50) % 200);
}

class PrintFixture {
public:
    PrintFixture() : pdf(f.start().file(QStringLiteral("out.pdf"))) {}

    void file(const QString& name, const QByteArray& bytes) { testing_support::writeFile(f.start().file(name), bytes); }

    // Creates the windows and builds the catalogue of kind.
    void build(ImageKind kind)
    {
        f.create();
        f.form().catalogue().decodeThreads = threads;
        f.form().selectKind(kind);
        f.form().UpdateListbox();
    }

    void select(std::initializer_list<int> indices)
    {
        for (int i : indices)
            f.form().ListView1->item(i)->setSelected(true);
    }

    // Runs a command as a menu item does, the print dialog confirmed with the PDF printer on a
    // page of this many device pixels.
    void print(void (TForm1::*command)(), QSize page)
    {
        f.modal().printer(true, [this, page](QPrinter& p) { testing_support::usePdfPrinter(p, pdf, page); });
        run(command);
    }
    void run(void (TForm1::*command)())
    {
        platform::guarded([&] { (f.form().*command)(); });
    }

    TForm1& form() { return f.form(); }

    testing_support::MainWindowFixture f;
    const QString pdf;
    int threads = 0;
};

} // namespace print_testing
