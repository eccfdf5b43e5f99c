// The program's one printer: the printer and settings that the print and set-up dialogs choose,
// kept for every later job, and the job in progress with its canvas.
//
// A job is drawn at 300 device pixels an inch into a PDF first. For the PDF printer that is
// the chosen file's replacement (platform::FileReplacement), put in its place when the job ends
// well; for a CUPS printer a temporary file handed to CUPS when the job ends. So a job that
// fails or is aborted leaves nothing under the chosen name and sends nothing to the printer.
#pragma once

#include "platform/errors.h"

#include <QFont>
#include <QString>

#include <memory>

class QPainter;
class QPrinter;

namespace platform {

// A printer that cannot start, go on with or finish a job; the text says which and why.
class EPrinter : public Error {
public:
    using Error::Error;
};

class Printer {
public:
    // Device pixels per inch of every job on every printer: an office printer's. Layouts are
    // in device pixels, so one resolution everywhere makes a sheet the same on paper from any
    // queue (a CUPS printer's own would be 1200 and shrink it to a quarter).
    static constexpr int kResolution = 300;

    Printer();
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // The printer and settings the dialogs edit. Not to be changed while a job runs.
    QPrinter& settings() { return *printer_; }

    // The print dialog and the printer set-up dialog over these settings, through the modal
    // seam; false when cancelled. Every command asks through these: while a job is in progress
    // its settings stay as they are, so the dialog is not shown, an information box says the
    // printer is busy, and the answer is false.
    bool executePrintDialog();
    bool executeSetupDialog();

    // The canvas font, kept from job to job; set the size before BeginDoc.
    QFont Font;
    // The document name of the next job (empty by default).
    QString Title;

    // Starts a job on the chosen printer: a page is open and the canvas ready. Raises EPrinter
    // when the printer or the PDF file cannot be opened.
    void BeginDoc();
    // Closes the page and opens the next one; raises EPrinter when the output has failed.
    void NewPage();
    // Finishes the job: renames the PDF into place or hands the job to CUPS. Raises EPrinter
    // when that fails; the job is then discarded.
    void EndDoc();
    // Discards the job: nothing is printed and no file is left. Safe to call without a job.
    void Abort();
    bool Printing() const { return job_ != nullptr; }

    // The canvas of the job in progress, in device pixels from the top-left corner of the
    // printable area, clipped to it. Only while Printing().
    QPainter& Canvas();
    // Text with its top-left corner at (x, y), on the font's white background.
    void TextOut(int x, int y, const QString& text);

    // The printable area of the chosen printer and paper, in its device pixels.
    int PageWidth() const;
    int PageHeight() const;
    // Device pixels per inch: kResolution, whatever the printer.
    int resolution() const { return kResolution; }
    // Where the job goes, for messages: the PDF file's name or the printer's.
    QString destination() const;

private:
    struct Job;
    void clipToPage();
    void checkOutput();

    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<Job> job_;
};

// One job on a printer, begun when made and discarded unless End() finishes it first: the
// ending for a job that a failure may leave half-drawn.
class PrintJob {
public:
    explicit PrintJob(Printer& printer) : printer_(printer) { printer_.BeginDoc(); }
    ~PrintJob() { printer_.Abort(); }
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;
    void End() { printer_.EndDoc(); }

private:
    Printer& printer_;
};

// The one printer of the program, made on first use (after the QApplication) and destroyed
// with the QApplication.
Printer& printer();

// Hands a finished PDF to a CUPS printer with options of the form name, value, name, value...
// Raises EPrinter with CUPS's reason when the job is refused, and says so when the printing
// service cannot be reached at all. Used by EndDoc.
void submitToCups(const QString& printerName, const QString& pdfFile, const QString& title,
                  const QStringList& options);

} // namespace platform
