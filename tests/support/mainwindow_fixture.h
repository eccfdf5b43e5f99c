// A main window and the hidden thumbnail form, made in a scratch start directory with its own
// settings folder, and a scripted modal seam.
#pragma once

#include "app/main_window.h"
#include "catalogue/catalogue.h"
#include "support/fixtures.h"
#include "support/scripted_modal.h"

#include <QTemporaryDir>
#include <memory>

class ProgramWindows;
class TForm2;

namespace testing_support {

class MainWindowFixture {
public:
    // settings: the text of Pictavo.Ini to start with (none when empty).
    explicit MainWindowFixture(const QByteArray& settings = {});
    ~MainWindowFixture();

    // Creates the windows as the program entry does.
    void create();
    TForm1& form() { return *form1_; }
    TForm2& form2();
    ScriptedModal& modal() { return *modal_; }
    ScratchDir& start() { return start_; }
    CacheHomeScope& cache() { return cache_; }
    QString settingsPath() const;
    // The thumbnail of the catalogue item with this caption; null when there is none.
    QImage thumbnailOf(const QString& caption);
    QByteArray settingsText() const;

private:
    CacheHomeScope cache_;
    ScratchDir start_;
    QTemporaryDir settings_;
    ScriptedModalScope modal_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<ProgramWindows> windows_;
};

} // namespace testing_support
