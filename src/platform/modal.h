// The one seam through which everything modal is shown.
//
// The program installs ScreenModal, which shows real windows. Tests install a scripted
// implementation that answers in order and records what was shown.
#pragma once

#include "platform/messagedlg.h"

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <memory>

class QPrinter;

namespace platform {

// A dialog form with a modal result. Setting a non-zero result while the form is shown
// modally closes it once the event being handled is over, so a handler that runs after an OK
// button has set its result can still take it back (set mrNone) and keep the form open. FormActivate runs each time the form becomes the active window, and
// also when a scripted modal showing starts.
class ModalForm : public QDialog {
    Q_OBJECT
public:
    explicit ModalForm(QWidget* parent = nullptr);

    int modalResult() const { return modalResult_; }
    void setModalResult(int result);

    // OnActivate of the form; empty unless a form overrides it.
    virtual void FormActivate() {}

    // Used by the modal implementations: resets the result and runs FormActivate.
    void beginModal();
    void setModalRunning(bool running);

    // accept(), or any other way of ending the dialog with a non-zero result, sets the modal
    // result too.
    void done(int result) override;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    int modalResult_ = mrNone;
    bool running_ = false;
    bool skipNextActivate_ = false;  // beginModal ran FormActivate for the coming activation
    bool closePending_ = false;      // a result was set; the form closes once the event is handled
};

// A button of a kind: bkOK and bkCancel carry the modal results mrOk and mrCancel, which are
// set on the form before the button's own click handlers run. bkOK is the default button,
// bkCancel answers Esc.
enum class BitBtnKind { bkCustom, bkOK, bkCancel };

class BitBtn : public QPushButton {
    Q_OBJECT
public:
    BitBtn(BitBtnKind kind, const QString& caption, ModalForm* form, QWidget* parent);
    BitBtnKind kind() const { return kind_; }

private:
    BitBtnKind kind_;
};

struct SelectDirectoryOptions {
    bool allowCreate = false;   // the user may type a directory that does not exist yet
    bool performCreate = false; // such a directory is created, with its parents, on OK
    bool prompt = false;        // ask before creating it
};

// What every directory chooser does when the user confirms dir with OK. An existing directory
// is taken. One that does not exist is taken only when the options allow it: with prompt after
// the question "The specified directory does not exist. Create it?", where No leaves the
// chooser open (false); with performCreate it is then created with its missing parents, and a
// failure to create it raises EInOutError.
bool acceptChosenDirectory(const QString& dir, const SelectDirectoryOptions& options);

class ModalInteraction {
public:
    virtual ~ModalInteraction() = default;

    // Shows a message box; returns the modal result of the answer.
    virtual int messageBox(const MessageBox& box) = 0;
    // Shows form modally; returns its modal result (mrCancel when closed by the close box).
    virtual int showModal(ModalForm& form) = 0;
    // The directory chooser; returns false when cancelled, else sets dir.
    virtual bool selectDirectory(QString& dir, const SelectDirectoryOptions& options) = 0;
    // The print dialog and the printer set-up dialog; false when cancelled.
    virtual bool printDialog(QPrinter& printer) = 0;
    virtual bool printerSetupDialog(QPrinter& printer) = 0;
};

// The implementation in force; ScreenModal until a test installs another.
ModalInteraction& modal();
// Installs an implementation and returns the previous one (null for the built-in default).
std::unique_ptr<ModalInteraction> setModal(std::unique_ptr<ModalInteraction> impl);

// Real windows.
class ScreenModal : public ModalInteraction {
public:
    int messageBox(const MessageBox& box) override;
    int showModal(ModalForm& form) override;
    bool selectDirectory(QString& dir, const SelectDirectoryOptions& options) override;
    bool printDialog(QPrinter& printer) override;
    bool printerSetupDialog(QPrinter& printer) override;
};

} // namespace platform
