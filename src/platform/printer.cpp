#include "platform/printer.h"

#include "platform/files.h"
#include "platform/messagedlg.h"
#include "platform/modal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintEngine>
#include <QPrinter>
#include <QStringList>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace platform {

namespace {

// The options the print dialog chooses for a CUPS printer, name and value in turn; Qt keeps
// them under this engine key.
constexpr auto kCupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

bool isPdfPrinter(const QPrinter& p)
{
    return p.outputFormat() == QPrinter::PdfFormat;
}

// What CUPS is told about the job besides the dialog's own options: what Qt's CUPS engine tells
// it, so that a job comes out as it would from any other program here.
QStringList cupsOptionsOf(QPrinter& p)
{
    QStringList options{QStringLiteral("media"), p.pageLayout().pageSize().key()};
    if (p.copyCount() > 1) {
        options << QStringLiteral("copies") << QString::number(p.copyCount());
        if (p.collateCopies())
            options << QStringLiteral("Collate") << QStringLiteral("True");
    }
    const bool landscape = p.pageLayout().orientation() == QPageLayout::Landscape;
    switch (p.duplex()) {
    case QPrinter::DuplexNone: options << QStringLiteral("sides") << QStringLiteral("one-sided"); break;
    case QPrinter::DuplexAuto:
        options << QStringLiteral("sides")
                << (landscape ? QStringLiteral("two-sided-short-edge") : QStringLiteral("two-sided-long-edge"));
        break;
    case QPrinter::DuplexLongSide: options << QStringLiteral("sides") << QStringLiteral("two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: options << QStringLiteral("sides") << QStringLiteral("two-sided-short-edge"); break;
    }
    if (landscape)
        options << QStringLiteral("landscape") << QString();
    // The print dialog's Reverse.
    if (p.pageOrder() == QPrinter::LastPageFirst)
        options << QStringLiteral("outputorder") << QStringLiteral("reverse");
    if (QPrintEngine* engine = p.printEngine()) {
        const QStringList chosen = engine->property(kCupsOptionsKey).toStringList();
        if (chosen.size() % 2 == 0)
            options << chosen;
    }
    return options;
}

Printer*& instance()
{
    static Printer* the = nullptr;
    return the;
}

void destroyPrinter()
{
    delete instance();
    instance() = nullptr;
}

// The PDF engine goes on writing after a write has failed and forgets the failure, so the
// writes go through this, which keeps the first failure and drops what follows it. It gathers
// the engine's many small writes into large ones for the file underneath.
class SpoolDevice : public QIODevice {
public:
    // Writes bytes to the file underneath; raises Error when it cannot.
    using Sink = std::function<void(QByteArrayView)>;

    explicit SpoolDevice(Sink sink) : sink_(std::move(sink)) { open(QIODevice::WriteOnly); }
    bool failed() const { return !failure_.isEmpty(); }
    const QString& failure() const { return failure_; }
    bool isSequential() const override { return true; }

    // Writes what is still gathered; false (with the failure kept) when it cannot.
    bool flushBuffer()
    {
        if (!failed() && !buffer_.isEmpty()) {
            try {
                sink_(buffer_);
            } catch (const Error& e) {
                failure_ = e.message();
            }
            buffer_.clear();
        }
        return !failed();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (failed())
            return -1;
        buffer_.append(data, len);
        if (buffer_.size() >= kGather && !flushBuffer())
            return -1;
        return len;
    }

private:
    static constexpr qsizetype kGather = qsizetype(256) << 10;

    Sink sink_;
    QByteArray buffer_;
    QString failure_;
};

} // namespace

// Members end in reverse order: the painter finishes the PDF into the writer, the writer is
// gone before the output, and a staged or spooled file goes unless it was put in place.
struct Printer::Job {
    QTemporaryFile spool;                               // a CUPS printer's job
    std::unique_ptr<FileReplacement> staged;            // the PDF printer's file
    std::unique_ptr<SpoolDevice> output;
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
};

Printer::Printer()
    : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
}

Printer::~Printer() = default;

int Printer::PageWidth() const
{
    return printer_->pageLayout().paintRectPixels(resolution()).width();
}

int Printer::PageHeight() const
{
    return printer_->pageLayout().paintRectPixels(resolution()).height();
}

namespace {

// A dialog over the settings of a printer whose job is in progress would change them under it.
bool refusedWhileBusy(const Printer& printer)
{
    if (!printer.Printing())
        return false;
    MessageDlg(QStringLiteral("The printer is busy with another job. Try again when it has finished."),
               MsgDlgType::mtInformation, mbOK);
    return true;
}

} // namespace

bool Printer::executePrintDialog()
{
    return !refusedWhileBusy(*this) && modal().printDialog(*printer_);
}

bool Printer::executeSetupDialog()
{
    return !refusedWhileBusy(*this) && modal().printerSetupDialog(*printer_);
}

QString Printer::destination() const
{
    return isPdfPrinter(*printer_) ? printer_->outputFileName() : printer_->printerName();
}

void Printer::BeginDoc()
{
    if (job_)
        throw EPrinter(QStringLiteral("Printing in progress"));
    auto fail = [this](const QString& why) {
        throw EPrinter(QStringLiteral("Unable to print to %1: %2").arg(destination(), why));
    };

    auto job = std::make_unique<Job>();
    if (isPdfPrinter(*printer_)) {
        if (printer_->outputFileName().isEmpty())
            throw EPrinter(QStringLiteral("No file name was given for the PDF printer"));
        // Staged beside the file the user chose, which is not touched until the job has ended
        // well; a crash meanwhile leaves nothing.
        try {
            job->staged = std::make_unique<FileReplacement>(QFileInfo(printer_->outputFileName()).absoluteFilePath());
        } catch (const Error& e) {
            fail(e.message());
        }
        FileReplacement& staged = *job->staged;
        job->output = std::make_unique<SpoolDevice>([&staged](QByteArrayView bytes) { staged.write(bytes); });
    } else {
        // Made exclusively under a fresh name, for CUPS to take at the end.
        job->spool.setFileTemplate(QDir::tempPath() + QStringLiteral("/pictavo-print.XXXXXX.pdf"));
        if (!job->spool.open())
            fail(job->spool.errorString());
        QFile& spool = job->spool;
        job->output = std::make_unique<SpoolDevice>([&spool](QByteArrayView bytes) {
            if (spool.write(bytes.data(), bytes.size()) != bytes.size() || !spool.flush())
                throw EPrinter(spool.errorString());
        });
    }

    job->writer = std::make_unique<QPdfWriter>(job->output.get());
    job->writer->setResolution(resolution());
    job->writer->setPageLayout(printer_->pageLayout());
    job->writer->setTitle(Title);
    job->writer->setCreator(QStringLiteral("Pictavo"));
    if (!job->painter.begin(job->writer.get()))
        fail(QStringLiteral("the page cannot be started"));
    job->painter.setFont(Font);
    job->painter.setBackground(Qt::white);
    job_ = std::move(job);
    clipToPage();
}

void Printer::clipToPage()
{
    job_->painter.setClipRect(QRect(0, 0, PageWidth(), PageHeight()));
}

void Printer::checkOutput()
{
    if (job_->output->failed())
        throw EPrinter(QStringLiteral("Unable to print to %1: %2").arg(destination(), job_->output->failure()));
}

void Printer::NewPage()
{
    Canvas();
    checkOutput();
    if (!job_->writer->newPage())
        throw EPrinter(QStringLiteral("Unable to print to %1: a new page cannot be started").arg(destination()));
    clipToPage();
}

void Printer::EndDoc()
{
    Canvas();
    // However this ends, the job is over; what is left of it goes with it.
    const std::unique_ptr<Job> job = std::move(job_);
    auto fail = [this](const QString& why) {
        throw EPrinter(QStringLiteral("Unable to print to %1: %2").arg(destination(), why));
    };
    const bool ended = job->painter.end();
    job->writer.reset();
    if (!job->output->flushBuffer())
        fail(job->output->failure());
    if (!ended)
        fail(QStringLiteral("the document cannot be finished"));

    if (job->staged) {
        try {
            job->staged->commit();
        } catch (const Error& e) {
            fail(e.message());
        }
        return;
    }
    if (::fsync(job->spool.handle()) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    job->spool.close();
    submitToCups(printer_->printerName(), job->spool.fileName(), Title, cupsOptionsOf(*printer_));
}

void Printer::Abort()
{
    job_.reset();
}

QPainter& Printer::Canvas()
{
    if (!job_)
        throw EPrinter(QStringLiteral("Printer is not printing"));
    return job_->painter;
}

void Printer::TextOut(int x, int y, const QString& text)
{
    QPainter& canvas = Canvas();
    canvas.setFont(Font);
    const QFontMetrics metrics = canvas.fontMetrics();
    canvas.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), canvas.background());
    canvas.drawText(QPoint(x, y + metrics.ascent()), text);
}

Printer& printer()
{
    Printer*& the = instance();
    if (!the) {
        the = new Printer;
        // QPrinter must not outlive the application object.
        qAddPostRoutine(destroyPrinter);
    }
    return *the;
}

void submitToCups(const QString& printerName, const QString& pdfFile, const QString& title,
                  const QStringList& options)
{
    cups_option_t* list = nullptr;
    int count = 0;
    for (qsizetype i = 0; i + 1 < options.size(); i += 2)
        count = cupsAddOption(options[i].toUtf8().constData(), options[i + 1].toUtf8().constData(), count, &list);
    struct Options {
        int count;
        cups_option_t* list;
        ~Options() { cupsFreeOptions(count, list); }
    } held{count, list};
    auto fail = [&printerName](const QString& why) {
        throw EPrinter(QStringLiteral("Unable to print to %1: %2").arg(printerName, why));
    };
    // CUPS takes the queue's name without the instance after a slash.
    const QByteArray queue = printerName.section(QLatin1Char('/'), 0, 0).toUtf8();
    // A service that is not there and a printer it does not know are found out first: for
    // either CUPS gives the job's refusal only the system's error text, "No such file or
    // directory", which sounds like a file of the user's.
    const std::unique_ptr<http_t, void (*)(http_t*)> http(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr), httpClose);
    if (!http)
        fail(QStringLiteral("the printing service (CUPS) is not running or cannot be reached"));
    cups_dest_t* dest = cupsGetNamedDest(http.get(), queue.constData(), nullptr);
    if (!dest)
        fail(QStringLiteral("the printing service (CUPS) has no such printer"));
    cupsFreeDests(1, dest);
    const int id = cupsPrintFile2(http.get(), queue.constData(), QFile::encodeName(pdfFile).constData(),
                                  title.toUtf8().constData(), held.count, held.list);
    if (id == 0)
        fail(QString::fromUtf8(cupsLastErrorString()));
}

} // namespace platform
