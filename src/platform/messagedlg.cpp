/*
 * Turns a set of button flags into a fully decided message box and passes it to the
 * ModalInteraction in force. makeMessageBox settles everything without showing a window, so
 * MessageDlg only forwards the box and returns the answer.
 */
#include "platform/messagedlg.h"

#include "platform/application.h"
#include "platform/modal.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

// A flag missing here never reaches box.buttons, so a new button needs an entry here as well as
// cases in resultOf and captionOf.
constexpr std::array<MsgDlgBtn, 9> kButtonOrder = {
    mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbHelp,
};

} // namespace

// Flags are bits, not results, so a cast will not do: mbOK is 4, which as a result would read as
// mrRetry.
int resultOf(MsgDlgBtn button)
{
    switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbHelp: return mrHelp;
    }
    return mrNone;
}

QString captionOf(MsgDlgBtn button)
{
    switch (button) {
    case mbYes: return QStringLiteral("&Yes");
    case mbNo: return QStringLiteral("&No");
    case mbOK: return QStringLiteral("OK");
    case mbCancel: return QStringLiteral("Cancel");
    case mbAbort: return QStringLiteral("&Abort");
    case mbRetry: return QStringLiteral("&Retry");
    case mbIgnore: return QStringLiteral("&Ignore");
    case mbAll: return QStringLiteral("&All");
    case mbHelp: return QStringLiteral("&Help");
    }
    return {};
}

QString titleOf(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::mtWarning: return QStringLiteral("Warning");
    case MsgDlgType::mtError: return QStringLiteral("Error");
    case MsgDlgType::mtInformation: return QStringLiteral("Information");
    case MsgDlgType::mtConfirmation: return QStringLiteral("Confirm");
    case MsgDlgType::mtCustom: return app().title();
    }
    return {};
}

MessageBox makeMessageBox(const QString& text, MsgDlgType type, MsgDlgButtons buttons)
{
    MessageBox box;
    box.title = titleOf(type);
    box.type = type;
    box.text = text;
    for (MsgDlgBtn b : kButtonOrder)
        if (buttons & b)
            box.buttons.push_back(b);

    // Abort, Retry and Ignore together make Retry the default, although Abort comes first in the
    // row.
    const auto has = [&](MsgDlgBtn b) { return (buttons & b) != 0; };
    if (has(mbOK))
        box.defaultButton = mbOK;
    else if (has(mbYes))
        box.defaultButton = mbYes;
    else if (has(mbRetry))
        box.defaultButton = mbRetry;
    else if (!box.buttons.empty())
        box.defaultButton = box.buttons.front();

    // Abort, Retry and Ignore contain none of the three, so Esc yields mrCancel though no button
    // returns it; callers must handle that answer too.
    box.escapeResult = has(mbCancel) ? mrCancel : has(mbNo) ? mrNo : has(mbOK) ? mrOk : mrCancel;
    return box;
}

int MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int /*helpContext*/)
{
    return modal().messageBox(makeMessageBox(text, type, buttons));
}

} // namespace platform
