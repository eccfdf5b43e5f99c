/*
 * Lets the user edit a scratch QPrinter and copies the result back once it is confirmed. The
 * dialog's constructor copies the caller's printer into work_, and the controls and the page
 * set-up dialog act on that copy. After OK, choice() brings work_ in step with the controls and
 * copyChoice carries it to the caller's printer; Cancel skips that last copy.
 */
#include "platform/printer_setup.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

namespace {

// Everything the dialog can change, copied between the printer and the dialog's own.
void copyChoice(const QPrinter& from, QPrinter& to)
{
    if (from.outputFormat() == QPrinter::PdfFormat) {
        to.setOutputFormat(QPrinter::PdfFormat);
        to.setOutputFileName(from.outputFileName());
    } else {
        to.setPrinterName(from.printerName());
    }
    // The layout goes last because choosing a printer may bring in that printer's own paper, which
    // would replace a layout set earlier.
    to.setPageLayout(from.pageLayout());
}

class PrinterSetupDialog : public QDialog {
public:
    PrinterSetupDialog(const QPrinter& printer, QWidget* parent)
        : QDialog(parent), work_(QPrinter::HighResolution)
    {
        setWindowTitle(QStringLiteral("Print Setup"));
        setModal(true);
        copyChoice(printer, work_);

        auto* column = new QVBoxLayout(this);
        auto* form = new QFormLayout;
        column->addLayout(form);

        printers_ = new QComboBox(this);
        printers_->addItems(QPrinterInfo::availablePrinterNames());
        printers_->addItem(pdfPrinterName());
        form->addRow(QStringLiteral("&Name:"), printers_);

        auto* fileRow = new QHBoxLayout;
        file_ = new QLineEdit(this);
        auto* browse = new QPushButton(QStringLiteral("..."), this);
        fileRow->addWidget(file_, 1);
        fileRow->addWidget(browse);
        form->addRow(QStringLiteral("&File:"), fileRow);

        auto* properties = new QPushButton(QStringLiteral("&Properties..."), this);
        form->addRow(QString(), properties);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        column->addWidget(buttons);

        // The controls are filled before any signal is connected. Adding the first item already
        // makes it current, and with choosePrinter() connected that would put the first listed
        // printer into work_ in place of the caller's.
        const bool pdf = work_.outputFormat() == QPrinter::PdfFormat;
        printers_->setCurrentText(pdf ? pdfPrinterName() : work_.printerName());
        // Without a PDF name to take over, the field gets print.pdf in the current directory:
        // /data/out gives /data/out/print.pdf.
        file_->setText(pdf && !work_.outputFileName().isEmpty() ? work_.outputFileName()
                                                               : QDir::current().filePath(QStringLiteral("print.pdf")));
        showFileRow();

        connect(printers_, &QComboBox::currentTextChanged, this, [this] { choosePrinter(); });
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Print To File"), file_->text(),
                                                                QStringLiteral("PDF files (*.pdf)"));
            if (!chosen.isEmpty())
                file_->setText(chosen);
        });
        // The page set-up dialog edits work_ directly, so work_ must first be the printer shown in
        // the list.
        connect(properties, &QPushButton::clicked, this, [this] {
            choosePrinter();
            QPageSetupDialog(&work_, this).exec();
        });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    // The dialog's choice, for OK.
    const QPrinter& choice()
    {
        // currentTextChanged does not fire when the user keeps the initial entry, so the list is
        // read once more here.
        choosePrinter();
        if (work_.outputFormat() == QPrinter::PdfFormat)
            work_.setOutputFileName(file_->text());
        return work_;
    }

private:
    static QString pdfPrinterName() { return QStringLiteral("Print to File (PDF)"); }

    bool pdfChosen() const { return printers_->currentText() == pdfPrinterName(); }

    void showFileRow()
    {
        file_->setEnabled(pdfChosen());
    }

    void choosePrinter()
    {
        if (pdfChosen()) {
            work_.setOutputFormat(QPrinter::PdfFormat);
        } else {
            work_.setPrinterName(printers_->currentText());
        }
        showFileRow();
    }

    QPrinter work_;
    QComboBox* printers_;
    QLineEdit* file_;
};

} // namespace

bool showPrinterSetup(QPrinter& printer, QWidget* parent)
{
    PrinterSetupDialog dialog(printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // choice() returns a reference into dialog, so the copy is made while dialog is still in
    // scope.
    copyChoice(dialog.choice(), printer);
    return true;
}

} // namespace platform
