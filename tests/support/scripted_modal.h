// The modal seam for tests: answers boxes and forms in the order they were scripted, records
// every box, and fails the running test on a box or form nobody scripted.
#pragma once

#include "platform/modal.h"

#include <QString>
#include <deque>
#include <functional>
#include <vector>

namespace testing_support {

struct RecordedBox {
    platform::MsgDlgType type;
    QString title;
    QString text;
    std::vector<platform::MsgDlgBtn> buttons;
};

class ScriptedModal : public platform::ModalInteraction {
public:
    // The next box is answered with this modal result.
    ScriptedModal& answer(int modalResult);
    // The next modal form: the script sets its controls and presses its buttons.
    ScriptedModal& form(std::function<void(platform::ModalForm&)> script);
    ScriptedModal& directory(bool confirmed, QString dir = {});
    // The next print or printer set-up dialog; when confirmed, settings (if any) is what the
    // user chose in it, done to the printer. A cancelled dialog leaves the printer untouched.
    ScriptedModal& printer(bool confirmed, std::function<void(QPrinter&)> settings = {});
    // Any box not scripted is answered by its default button instead of failing the test.
    ScriptedModal& tolerateBoxes(bool on = true);
    // Runs step with every box answered by its default button, then forgets the boxes: for a
    // step (a catalogue build over damaged files, say) whose reports are not what is tested.
    void ignoringBoxes(const std::function<void()>& step);

    const std::vector<RecordedBox>& boxes() const { return boxes_; }
    // "print" or "setup" for each print dialog shown, in order.
    const std::vector<QString>& printDialogs() const { return printDialogs_; }
    std::vector<QString> texts() const;
    void clearRecord() { boxes_.clear(); }
    bool allUsed() const;

    int messageBox(const platform::MessageBox& box) override;
    int showModal(platform::ModalForm& form) override;
    bool selectDirectory(QString& dir, const platform::SelectDirectoryOptions& options) override;
    bool printDialog(QPrinter& printer) override;
    bool printerSetupDialog(QPrinter& printer) override;

private:
    std::deque<int> answers_;
    std::deque<std::function<void(platform::ModalForm&)>> forms_;
    std::deque<std::pair<bool, QString>> directories_;
    bool printerScript(const char* dialog, QPrinter& printer);

    std::deque<std::pair<bool, std::function<void(QPrinter&)>>> printers_;
    std::vector<QString> printDialogs_;
    std::vector<RecordedBox> boxes_;
    bool tolerate_ = false;
};

// Installs a ScriptedModal for the lifetime of the object and puts the previous one back.
class ScriptedModalScope {
public:
    ScriptedModalScope();
    ~ScriptedModalScope();
    ScriptedModal& operator*() { return *modal_; }
    ScriptedModal* operator->() { return modal_; }

private:
    ScriptedModal* modal_;
    std::unique_ptr<platform::ModalInteraction> previous_;
};

// A QApplication for the test program, made once (offscreen platform in CTest).
void ensureApplication();

} // namespace testing_support
