/*
 * Plays the user's part in modal interactions. A test queues replies beforehand, with a separate
 * first-in, first-out queue for boxes, forms, directory choices and print dialogs. The overridden
 * calls take the front entry of their queue; an empty queue fails the test and returns a
 * cancelling result, so the calling code can still finish, except that tolerated boxes get their
 * default button. ScriptedModalScope puts the object in place and later restores the one before
 * it.
 */
#include "support/scripted_modal.h"

#include "platform/application.h"
#include "platform/dirs.h"

#include <QApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>

namespace testing_support {

using namespace platform;

ScriptedModal& ScriptedModal::answer(int modalResult)
{
    answers_.push_back(modalResult);
    return *this;
}

ScriptedModal& ScriptedModal::form(std::function<void(ModalForm&)> script)
{
    forms_.push_back(std::move(script));
    return *this;
}

ScriptedModal& ScriptedModal::directory(bool confirmed, QString dir)
{
    directories_.emplace_back(confirmed, std::move(dir));
    return *this;
}

ScriptedModal& ScriptedModal::printer(bool confirmed, std::function<void(QPrinter&)> settings)
{
    printers_.emplace_back(confirmed, std::move(settings));
    return *this;
}

ScriptedModal& ScriptedModal::tolerateBoxes(bool on)
{
    tolerate_ = on;
    return *this;
}

void ScriptedModal::ignoringBoxes(const std::function<void()>& step)
{
    // The earlier setting is put back afterwards, so a test that already tolerates boxes keeps
    // doing so. Answers still queued are used before any default button, and boxes recorded before
    // the step are forgotten along with its own.
    const bool tolerated = tolerate_;
    tolerate_ = true;
    step();
    tolerate_ = tolerated;
    boxes_.clear();
}

std::vector<QString> ScriptedModal::texts() const
{
    std::vector<QString> out;
    for (const RecordedBox& b : boxes_)
        out.push_back(b.text);
    return out;
}

bool ScriptedModal::allUsed() const
{
    return answers_.empty() && forms_.empty() && directories_.empty() && printers_.empty();
}

int ScriptedModal::messageBox(const MessageBox& box)
{
    // Recorded before an answer is looked for, so unexpected boxes appear in boxes() as well.
    boxes_.push_back({box.type, box.title, box.text, box.buttons});
    if (answers_.empty()) {
        if (tolerate_)
            return resultOf(box.defaultButton);
        ADD_FAILURE() << "unexpected message box \"" << box.title.toStdString() << "\": "
                      << box.text.toStdString();
        return box.escapeResult;
    }
    const int result = answers_.front();
    answers_.pop_front();
    // An answer no button of the box gives is a mistake in the test's script.
    const bool offered = result == box.escapeResult || result == box.closeResult ||
                         std::any_of(box.buttons.begin(), box.buttons.end(),
                                     [&](MsgDlgBtn b) { return resultOf(b) == result; });
    if (!offered)
        ADD_FAILURE() << "scripted answer " << result << " is not a button of the box: "
                      << box.text.toStdString();
    return result;
}

int ScriptedModal::showModal(ModalForm& form)
{
    if (forms_.empty()) {
        ADD_FAILURE() << "unexpected modal form " << form.metaObject()->className() << " \""
                      << form.windowTitle().toStdString() << "\"";
        return mrCancel;
    }
    // Taken off the queue before it runs, so that a second form opened from within the script gets
    // the next entry and not this one again.
    auto script = std::move(forms_.front());
    forms_.pop_front();
    form.beginModal();
    form.setModalRunning(true);
    // Clears the running flag on every way out, including an exception or a failed assertion
    // thrown from the script.
    struct Running {
        ModalForm& form;
        ~Running() { form.setModalRunning(false); }
    } running{form};
    script(form);
    // What the script left: a form it did not close answers mrNone.
    return form.modalResult();
}

bool ScriptedModal::selectDirectory(QString& dir, const SelectDirectoryOptions& options)
{
    // Each scripted choice is confirmed as the real chooser confirms it; one it refuses (No to
    // the question) keeps the chooser open for the next.
    for (;;) {
        if (directories_.empty()) {
            ADD_FAILURE() << "unexpected directory chooser";
            return false;
        }
        // Copied out because the entry is removed next. The caller's dir is written only after
        // acceptance, so a cancelled chooser leaves it as it was.
        auto [confirmed, chosen] = directories_.front();
        directories_.pop_front();
        if (!confirmed)
            return false;
        if (acceptChosenDirectory(chosen, options)) {
            dir = chosen;
            return true;
        }
    }
}

// Shared by both print dialogs; the name serves the record and the failure text, while the replies
// come from one queue. A print reply is therefore used by a set-up dialog if that one opens first.
bool ScriptedModal::printerScript(const char* dialog, QPrinter& printer)
{
    printDialogs_.push_back(QString::fromLatin1(dialog));
    if (printers_.empty()) {
        ADD_FAILURE() << "unexpected " << dialog << " dialog";
        return false;
    }
    auto [confirmed, settings] = std::move(printers_.front());
    printers_.pop_front();
    // A confirmed reply without a function means the user accepted the printer's current settings.
    if (confirmed && settings)
        settings(printer);
    return confirmed;
}

bool ScriptedModal::printDialog(QPrinter& printer)
{
    return printerScript("print", printer);
}

bool ScriptedModal::printerSetupDialog(QPrinter& printer)
{
    return printerScript("setup", printer);
}

ScriptedModalScope::ScriptedModalScope()
{
    // Ownership moves to setModal, so a plain pointer is kept for the test to reach the object.
    // What setModal hands back is held until the destructor reinstalls it.
    auto scripted = std::make_unique<ScriptedModal>();
    modal_ = scripted.get();
    previous_ = setModal(std::move(scripted));
}

ScriptedModalScope::~ScriptedModalScope()
{
    setModal(std::move(previous_));
}

void ensureApplication()
{
    // Qt allows one QApplication per process, so later calls skip this block; the lines after it
    // run on every call.
    if (!QApplication::instance()) {
        // Has to be set before the QApplication is constructed, which is when Qt picks its
        // platform plugin. A value already in the environment is respected.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "tests";
        static char* argv[] = {name, nullptr};
        // Never destroyed: at exit Qt's own globals are gone before a static QApplication
        // would be, and its destructor would reach into them.
        static QApplication* application = new QApplication(argc, argv);
        (void)application;
    }
    platform::app().Initialize();
    platform::app().setTitle(QStringLiteral("Pictavo"));
    platform::app().setHelpFile(QStringLiteral("pictavo.hlp"));
}

} // namespace testing_support
