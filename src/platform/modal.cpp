#include "platform/modal.h"

#include "platform/application.h"
#include "platform/dirs.h"
#include "platform/printer_setup_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>

namespace platform {

// ---------------------------------------------------------------------------------------------
// ModalForm and BitBtn

ModalForm::ModalForm(QWidget* parent) : QDialog(parent) {}

void ModalForm::setModalResult(int result)
{
    modalResult_ = result;
    if (result == mrNone || !running_ || closePending_)
        return;
    closePending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        closePending_ = false;
        if (running_ && modalResult_ != mrNone)
            QDialog::done(modalResult_);
    }, Qt::QueuedConnection);
}

void ModalForm::done(int result)
{
    // QDialog::accept() and friends end up here; keep the modal result in step with them.
    if (result != mrNone)
        modalResult_ = result;
    QDialog::done(result);
}

void ModalForm::beginModal()
{
    modalResult_ = mrNone;
    // The window activation that follows the showing must not run FormActivate again.
    skipNextActivate_ = true;
    guarded([this] { FormActivate(); });
}

void ModalForm::setModalRunning(bool running)
{
    running_ = running;
    if (!running)
        skipNextActivate_ = false;
}

bool ModalForm::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate) {
        if (skipNextActivate_)
            skipNextActivate_ = false;
        else
            guarded([this] { FormActivate(); });
    }
    return QDialog::event(e);
}

void ModalForm::closeEvent(QCloseEvent* e)
{
    if (running_ && modalResult_ == mrNone)
        modalResult_ = mrCancel;
    QDialog::closeEvent(e);
}

void ModalForm::reject()
{
    // Esc and the close box: the form answers Cancel.
    if (running_)
        setModalResult(mrCancel);
    else {
        modalResult_ = mrCancel;
        QDialog::reject();
    }
}

BitBtn::BitBtn(BitBtnKind kind, const QString& caption, ModalForm* form, QWidget* parent)
    : QPushButton(caption, parent), kind_(kind)
{
    // Connected here, before anyone else can connect, so the result is set before the
    // button's own click handlers run.
    if (form && kind == BitBtnKind::bkOK)
        connect(this, &QAbstractButton::clicked, form, [form] { form->setModalResult(mrOk); });
    else if (form && kind == BitBtnKind::bkCancel)
        connect(this, &QAbstractButton::clicked, form, [form] { form->setModalResult(mrCancel); });
    if (kind == BitBtnKind::bkOK)
        setDefault(true);
    // The kinds carry the style's standard pictures of their answers.
    if (kind == BitBtnKind::bkOK)
        setIcon(style()->standardIcon(QStyle::SP_DialogOkButton, nullptr, this));
    else if (kind == BitBtnKind::bkCancel)
        setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton, nullptr, this));
}

// ---------------------------------------------------------------------------------------------
// The implementation in force

namespace {

std::unique_ptr<ModalInteraction>& installed()
{
    static std::unique_ptr<ModalInteraction> impl;
    return impl;
}

ScreenModal& screenModal()
{
    static ScreenModal impl;
    return impl;
}

// A window to centre a dialog on. A dialog whose parent is disabled is disabled too, so a
// box shown while the main window is busy must not belong to it.
QWidget* dialogParent()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    return w && w->isEnabled() ? w : nullptr;
}

class MessageBoxDialog : public QDialog {
public:
    MessageBoxDialog(const MessageBox& box, QWidget* parent)
        : QDialog(parent), escapeResult_(box.escapeResult), closeResult_(box.closeResult)
    {
        setWindowTitle(box.title);
        setModal(true);

        auto* layout = new QVBoxLayout(this);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        auto* top = new QHBoxLayout;
        layout->addLayout(top);

        QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
        switch (box.type) {
        case MsgDlgType::mtWarning: icon = QStyle::SP_MessageBoxWarning; break;
        case MsgDlgType::mtError: icon = QStyle::SP_MessageBoxCritical; break;
        case MsgDlgType::mtInformation: icon = QStyle::SP_MessageBoxInformation; break;
        case MsgDlgType::mtConfirmation: icon = QStyle::SP_MessageBoxQuestion; break;
        case MsgDlgType::mtCustom: break;
        }
        if (icon != QStyle::SP_CustomBase) {
            const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            auto* iconLabel = new QLabel(this);
            iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
            top->addWidget(iconLabel, 0, Qt::AlignTop);
        }
        auto* text = new QLabel(box.text, this);
        text->setTextFormat(Qt::PlainText);
        top->addWidget(text, 1, Qt::AlignVCenter);

        auto* row = new QHBoxLayout;
        layout->addLayout(row);
        row->addStretch();
        for (MsgDlgBtn b : box.buttons) {
            auto* button = new QPushButton(captionOf(b), this);
            const int result = resultOf(b);
            connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
            // Enter presses the button that has the focus, the default one until the user moves.
            if (b == box.defaultButton) {
                button->setDefault(true);
                defaultButton_ = button;
            }
            row->addWidget(button);
        }
        row->addStretch();
    }

    // Esc.
    void reject() override { done(escapeResult_); }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        e->accept();
        done(closeResult_);
    }

    void showEvent(QShowEvent* e) override
    {
        QDialog::showEvent(e);
        if (defaultButton_)
            defaultButton_->setFocus();
    }

private:
    int escapeResult_;
    int closeResult_;
    QPushButton* defaultButton_ = nullptr;
};

// The non-native chooser, so that a typed directory that does not exist can be accepted.
class DirectoryChooser : public QFileDialog {
public:
    DirectoryChooser(QWidget* parent, const QString& start, const SelectDirectoryOptions& options)
        : QFileDialog(parent, QStringLiteral("Select Directory"), start), options_(options)
    {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        setOption(QFileDialog::DontUseNativeDialog);
        // The dialog greys its Choose button while the typed directory does not exist; one
        // that may be created must stay choosable by the mouse too, not only by Enter.
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (options.allowCreate && name && buttons)
            connect(name, &QLineEdit::textChanged, this, [buttons] {
                if (QPushButton* choose = buttons->button(QDialogButtonBox::Open))
                    choose->setEnabled(true);
            }, Qt::QueuedConnection);
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.isEmpty())
            return;
        const QString dir = QDir::cleanPath(files.first());
        try {
            if (!acceptChosenDirectory(dir, options_))
                return;  // No keeps the chooser open
        } catch (...) {
            // Nothing may cross the dialog's event loop: the failure is raised once it is over.
            failure_ = std::current_exception();
            QDialog::reject();
            return;
        }
        chosen_ = dir;
        QDialog::accept();
    }

    const QString& chosen() const { return chosen_; }
    std::exception_ptr failure() const { return failure_; }

private:
    SelectDirectoryOptions options_;
    QString chosen_;
    std::exception_ptr failure_;
};

// The print dialog of the toolkit offers a page range whatever its options say; the program
// prints every page, so the range is not offered at all.
class WholeJobPrintDialog : public QPrintDialog {
public:
    using QPrintDialog::QPrintDialog;

    void setVisible(bool visible) override
    {
        QPrintDialog::setVisible(visible);
        if (visible)
            if (QWidget* range = findChild<QWidget*>(QStringLiteral("gbPrintRange")))
                range->hide();
    }
};

} // namespace

ModalInteraction& modal()
{
    auto& impl = installed();
    if (impl)
        return *impl;
    return screenModal();
}

std::unique_ptr<ModalInteraction> setModal(std::unique_ptr<ModalInteraction> impl)
{
    auto previous = std::move(installed());
    installed() = std::move(impl);
    return previous;
}

bool acceptChosenDirectory(const QString& dir, const SelectDirectoryOptions& options)
{
    if (DirectoryExists(dir))
        return true;
    if (!options.allowCreate)
        return false;
    if (options.prompt &&
        MessageDlg(QStringLiteral("The specified directory does not exist. Create it?"), MsgDlgType::mtConfirmation,
                   mbYesNo) != mrYes)
        return false;
    if (options.performCreate)
        ForceDirectories(dir);
    return true;
}

// ---------------------------------------------------------------------------------------------
// ScreenModal

int ScreenModal::messageBox(const MessageBox& box)
{
    MessageBoxDialog dialog(box, dialogParent());
    return dialog.exec();
}

int ScreenModal::showModal(ModalForm& form)
{
    form.beginModal();
    if (form.modalResult() != mrNone)  // FormActivate already decided
        return form.modalResult();
    form.setModalRunning(true);
    struct Running {
        ModalForm& form;
        ~Running() { form.setModalRunning(false); }
    } running{form};
    form.exec();
    return form.modalResult() != mrNone ? form.modalResult() : mrCancel;
}

bool ScreenModal::selectDirectory(QString& dir, const SelectDirectoryOptions& options)
{
    const QString start = dir.isEmpty() ? GetCurrentDir() : dir;
    DirectoryChooser chooser(dialogParent(), start, options);
    const int result = chooser.exec();
    if (chooser.failure())
        std::rethrow_exception(chooser.failure());
    if (result != QDialog::Accepted)
        return false;
    dir = chooser.chosen();
    return true;
}

bool ScreenModal::printDialog(QPrinter& printer)
{
    // Making the dialog chooses the system's default printer on the printer itself, so that the
    // PDF printer chosen before would not be shown, and a cancel would keep the default.
    const PrinterChoice before = PrinterChoice::of(printer);
    WholeJobPrintDialog dialog(&printer, dialogParent());
    before.applyTo(printer);
    // No page range and no selection. Print to file stays on: it is what offers the PDF printer.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() == QDialog::Accepted)
        return true;
    before.applyTo(printer);
    return false;
}

bool ScreenModal::printerSetupDialog(QPrinter& printer)
{
    return showPrinterSetup(printer, dialogParent());
}

} // namespace platform
