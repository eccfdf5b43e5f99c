// The printer set-up dialog on the screen: which printer (a CUPS printer or the PDF printer with
// its file), and through Properties its paper, orientation and margins.
#pragma once

class QPrinter;
class QWidget;

namespace platform {

// Shows the dialog modally over parent; on OK the choice goes into printer, on Cancel printer
// is left exactly as it was. Returns whether it was confirmed.
bool showPrinterSetup(QPrinter& printer, QWidget* parent);

} // namespace platform
