// What every benchmark of the program's commands shares: the windows made as the program makes
// them, on the offscreen platform, with the settings in a fresh temporary folder (the user's
// own are neither read nor touched), a modal seam that answers for the user, and the figures.
#pragma once

#include "app/main_window.h"
#include "catalogue/catalogue.h"
#include "app/windows.h"
#include "platform/modal.h"

#include <QApplication>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace bench {

// Answers every box with its default button, as a user pressing Enter would, and keeps count.
// Forms run the script given for them (none: closed with Cancel); the directory chooser and
// the print dialogs are declined unless a script is set.
class AnsweringModal : public platform::ModalInteraction {
public:
    int boxes = 0;
    std::function<void(platform::ModalForm&)> formScript;
    std::function<bool(QString&)> directoryScript;
    std::function<bool(QPrinter&)> printScript;

    int messageBox(const platform::MessageBox& box) override;
    int showModal(platform::ModalForm& form) override;
    bool selectDirectory(QString& dir, const platform::SelectDirectoryOptions& options) override;
    bool printDialog(QPrinter& printer) override;
    bool printerSetupDialog(QPrinter& printer) override;
};

// The kind whose extension is ext ("jpg", "tif", ...), or null.
const KindInfo* findKind(const char* ext);
// The kind with the most files in dir; jpg for a folder with none of the eight.
const KindInfo* kindOfFolder(const QString& dir);

// "WxH" with each side 20 to 150: sizes outside what the program accepts would be clamped by
// it, and the run would measure something other than what was asked for.
bool parseThumbSize(const char* text, int& width, int& height);
// A worker thread count for TForm1::decodeThreads: -1 (none) to 1024, 0 one per core.
bool parseThreadCount(const char* text, int& threads);

double cpuSeconds();
double peakRssMb();

// The wall-clock (steady) and CPU seconds that one call of work takes.
struct Timing {
    double seconds = 0;
    double cpuSeconds = 0;
};
Timing timeOf(const std::function<void()>& work);

// The program's windows over browseDir, which becomes the current directory. Settings as given
// (thumb width and height), and the desktop's thumbnail cache, in fresh temporary folders.
// Exits with a message when the set-up fails.
class Program {
public:
    Program(int& argc, char** argv, const char* benchName, const QString& browseDir,
            int thumbWidth = 40, int thumbHeight = 40);
    ~Program();

    TForm1& form() { return *form1_; }
    AnsweringModal& modal() { return *modal_; }
    // The thumbnail cache folder of the run ($XDG_CACHE_HOME/thumbnails), empty at the start.
    QString thumbnailFolder() const { return cache_.filePath(QStringLiteral("thumbnails")); }

private:
    std::unique_ptr<QApplication> application_;
    QTemporaryDir settings_;
    QTemporaryDir cache_;  // XDG_CACHE_HOME: the desktop's thumbnail cache of the run
    AnsweringModal* modal_ = nullptr;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<ProgramWindows> windows_;
};

} // namespace bench
