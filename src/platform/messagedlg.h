// The modal message dialog with fixed button order, default and Esc rules.
#pragma once

#include <QString>
#include <vector>

namespace platform {

enum class MsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, in the fixed order in which a dialog shows them.
enum MsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbHelp = 1u << 8,
};
using MsgDlgButtons = unsigned;
constexpr MsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr MsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr MsgDlgButtons mbOKCancel = mbOK | mbCancel;

// Modal results of dialogs and forms.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrHelp = 9,
};

// Everything a message box shows and how it answers, worked out before it is shown.
struct MessageBox {
    QString title;                // "Warning", "Error", "Information", "Confirm", or the app title
    MsgDlgType type = MsgDlgType::mtInformation;  // sets the icon
    QString text;
    std::vector<MsgDlgBtn> buttons;  // in the fixed order
    MsgDlgBtn defaultButton = mbOK;  // OK if present, else Yes, else Retry, else the first
    int escapeResult = mrCancel;     // Cancel if present, else No, else OK
    // The window's close box answers Cancel whatever the buttons: it declines every question,
    // also a box whose only button is OK.
    int closeResult = mrCancel;
};

int resultOf(MsgDlgBtn button);
QString captionOf(MsgDlgBtn button);  // "&Yes", "&No", "OK", "Cancel", "&Abort", ...
QString titleOf(MsgDlgType type);

// Builds the box MessageDlg shows.
MessageBox makeMessageBox(const QString& text, MsgDlgType type, MsgDlgButtons buttons);

// Shows the box through the modal interaction seam and returns the modal result of the
// pressed button (the escape result when the box was closed). helpContext is always 0 here.
int MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext = 0);

} // namespace platform
