// The printer set-up dialog on the screen: which printer (a CUPS printer or the PDF printer with
// its file), and through Properties its paper, orientation and margins.
#pragma once

#include <QDialog>
#include <QPageLayout>
#include <QPrinter>
#include <QString>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace platform {

// What the print and set-up dialogs may change on a printer: where the job goes, the paper and
// the copies. Kept aside, it puts a printer back as it was.
struct PrinterChoice {
    bool pdf = false;
    QString printerName;
    QString fileName;
    QPageLayout layout;
    int copies = 1;
    bool collate = true;
    QPrinter::DuplexMode duplex = QPrinter::DuplexNone;
    QPrinter::PageOrder order = QPrinter::FirstPageFirst;
    QPrinter::ColorMode colour = QPrinter::Color;

    static PrinterChoice of(const QPrinter& printer);
    void applyTo(QPrinter& printer) const;
};

class PrinterSetupDialog : public QDialog {
public:
    // Starts from what printer holds; printer itself is not touched until applyTo.
    PrinterSetupDialog(const QPrinter& printer, QWidget* parent);

    // Puts the dialog's choice into printer: the printer, the PDF file (made absolute against
    // the current directory) and the page layout.
    void applyTo(QPrinter& printer);

    // The name the PDF printer has in the printer list.
    static QString pdfPrinterName();
    // The PDF file offered while none has been chosen, the one the print dialog offers:
    // print.pdf in the current directory when that is in the home folder, else in the home folder.
    static QString defaultPdfFile();

private:
    bool pdfChosen() const;
    void choosePrinter();
    void showChoice();

    QPrinter work_;
    QComboBox* printers_;
    QLineEdit* file_;
    QLabel* paper_;
    QDialogButtonBox* buttons_;
};

// Shows the dialog modally over parent; on OK the choice goes into printer, on Cancel printer
// is left exactly as it was. Returns whether it was confirmed.
bool showPrinterSetup(QPrinter& printer, QWidget* parent);

} // namespace platform
