/*
 * Runs the printer set-up on a working copy, so that the caller's printer changes only after OK.
 * PrinterChoice is the snapshot that carries settings between two QPrinters: from the caller to
 * work_ in the constructor, and back in PrinterSetupDialog::applyTo. In between, choosePrinter()
 * puts the listed printer into work_ and showChoice() brings the paper text and the enabled
 * controls up to date. The file name stays in its field until applyTo reads it.
 */
#include "platform/printer_setup_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

// Takes plain values, so the snapshot no longer depends on printer. Printer name and file name are
// both recorded; applyTo uses the one that pdf selects.
PrinterChoice PrinterChoice::of(const QPrinter& printer)
{
    PrinterChoice c;
    c.pdf = printer.outputFormat() == QPrinter::PdfFormat;
    c.printerName = printer.printerName();
    c.fileName = printer.outputFileName();
    c.layout = printer.pageLayout();
    c.copies = printer.copyCount();
    c.collate = printer.collateCopies();
    c.duplex = printer.duplex();
    c.order = printer.pageOrder();
    c.colour = printer.colorMode();
    return c;
}

void PrinterChoice::applyTo(QPrinter& printer) const
{
    // The printer first: choosing one sets its own paper, which the layout then replaces.
    if (pdf) {
        // The name first: an empty one given to a PDF printer makes it the system's default
        // printer again, where the system has one.
        printer.setOutputFileName(fileName);
        printer.setOutputFormat(QPrinter::PdfFormat);
    } else {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(printerName);
    }
    printer.setPageLayout(layout);
    // The dialog has no fields of its own for these. They travel to work_ and back with the rest,
    // so the caller's copies, duplex and page order survive an OK.
    printer.setCopyCount(copies);
    printer.setCollateCopies(collate);
    printer.setDuplex(duplex);
    printer.setPageOrder(order);
    printer.setColorMode(colour);
}

namespace {

void copyChoice(const QPrinter& from, QPrinter& to)
{
    PrinterChoice::of(from).applyTo(to);
}

QString describePaper(const QPageLayout& layout)
{
    return layout.pageSize().name() + QStringLiteral(", ") +
           (layout.orientation() == QPageLayout::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
}

} // namespace

// The list entry and the comparison in pdfChosen() both take the caption from here, because the
// text alone tells the PDF printer from the others.
QString PrinterSetupDialog::pdfPrinterName()
{
    return QStringLiteral("Print to File (PDF)");
}

QString PrinterSetupDialog::defaultPdfFile()
{
    // The print dialog's rule: the current directory when it lies in the home folder, else home.
    const QString home = QDir::homePath();
    const QString current = QDir::currentPath();
    // The slash keeps a sibling folder from passing as home: with home /home/ab, /home/abc/x
    // starts with /home/ab but not with /home/ab/. A home that already ends in a slash gets no
    // second one.
    const bool inHome = current == home || current.startsWith(home.endsWith(u'/') ? home : home + u'/');
    return QDir(inHome ? current : home).filePath(QStringLiteral("print.pdf"));
}

PrinterSetupDialog::PrinterSetupDialog(const QPrinter& printer, QWidget* parent)
    : QDialog(parent), work_(QPrinter::HighResolution)
{
    setWindowTitle(QStringLiteral("Print Setup"));
    setModal(true);
    copyChoice(printer, work_);

    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    column->addLayout(form);

    printers_ = new QComboBox(this);
    printers_->setObjectName(QStringLiteral("printers"));
    printers_->addItems(QPrinterInfo::availablePrinterNames());
    printers_->addItem(pdfPrinterName());
    form->addRow(QStringLiteral("&Name:"), printers_);

    // Wide enough for a full path; the label is the field's buddy, so Alt+F reaches it.
    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("file"));
    file_->setMinimumWidth(file_->fontMetrics().averageCharWidth() * 48);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    // showChoice() looks the button up by this name; changed here alone, the button would no
    // longer follow the printer choice.
    browse->setObjectName(QStringLiteral("browse"));
    browse->setToolTip(QStringLiteral("Choose the PDF file"));
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3 + 16);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse);
    auto* fileLabel = new QLabel(QStringLiteral("&File:"), this);
    fileLabel->setBuddy(file_);
    form->addRow(fileLabel, fileRow);

    paper_ = new QLabel(this);
    paper_->setObjectName(QStringLiteral("paper"));
    auto* properties = new QPushButton(QStringLiteral("&Properties..."), this);
    auto* paperRow = new QHBoxLayout;
    paperRow->addWidget(paper_, 1);
    paperRow->addWidget(properties);
    form->addRow(QStringLiteral("Paper:"), paperRow);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(buttons_);

    // Filling comes before the connections below, so choosePrinter() cannot overwrite work_ while
    // the list is set up, and after the widgets are made, because showChoice() uses file_, paper_
    // and buttons_.
    const bool pdf = work_.outputFormat() == QPrinter::PdfFormat;
    printers_->setCurrentText(pdf ? pdfPrinterName() : work_.printerName());
    file_->setText(pdf && !work_.outputFileName().isEmpty() ? work_.outputFileName() : defaultPdfFile());
    showChoice();

    connect(printers_, &QComboBox::currentTextChanged, this, [this] { choosePrinter(); });
    connect(file_, &QLineEdit::textChanged, this, [this] { showChoice(); });
    connect(browse, &QPushButton::clicked, this, [this] {
        // The print dialog asks before a file is replaced; asking here too would ask twice.
        const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Print To File"), file_->text(),
                                                            QStringLiteral("PDF files (*.pdf)"), nullptr,
                                                            QFileDialog::DontConfirmOverwrite);
        if (!chosen.isEmpty())
            file_->setText(chosen);
    });
    // Properties edits work_ in place, so the listed printer is put there first; showChoice() then
    // picks up the new paper.
    connect(properties, &QPushButton::clicked, this, [this] {
        choosePrinter();
        QPageSetupDialog(&work_, this).exec();
        showChoice();
    });
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool PrinterSetupDialog::pdfChosen() const
{
    return printers_->currentText() == pdfPrinterName();
}

void PrinterSetupDialog::choosePrinter()
{
    if (pdfChosen())
        work_.setOutputFormat(QPrinter::PdfFormat);
    else
        work_.setPrinterName(printers_->currentText());
    showChoice();
}

// Works the display out afresh and leaves work_ untouched, so it can follow any change. With the
// PDF entry current, a file name of blanks disables OK; with another printer the name does not
// count.
void PrinterSetupDialog::showChoice()
{
    file_->setEnabled(pdfChosen());
    if (QWidget* browse = findChild<QWidget*>(QStringLiteral("browse")))
        browse->setEnabled(pdfChosen());
    paper_->setText(describePaper(work_.pageLayout()));
    // The PDF printer cannot print without a file to print into.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!pdfChosen() || !file_->text().trimmed().isEmpty());
}

// Reads the list again, since keeping the initial entry fires no signal. The file name is trimmed
// as in the OK test and then made absolute: out.pdf with /data as current directory becomes
// /data/out.pdf, while an absolute name keeps its folder.
void PrinterSetupDialog::applyTo(QPrinter& printer)
{
    choosePrinter();
    if (pdfChosen())
        // A relative name would follow the browsing directory from job to job.
        work_.setOutputFileName(QFileInfo(QDir::current(), file_->text().trimmed()).absoluteFilePath());
    copyChoice(work_, printer);
}

bool showPrinterSetup(QPrinter& printer, QWidget* parent)
{
    PrinterSetupDialog dialog(printer, parent);
    // Up to here the edits went to work_, so leaving early has nothing to undo.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.applyTo(printer);
    return true;
}

} // namespace platform
