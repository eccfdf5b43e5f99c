// The colour profile that the screen publishes for itself: on X11 the _ICC_PROFILE property of
// the root window, which colour managers set, and set again when the user picks another
// profile or calibrates the screen. Elsewhere (the offscreen platform, Wayland) there is none,
// and pictures are shown as sRGB.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>

#include <cstdint>

struct xcb_connection_t;

namespace platform {

// Larger properties are refused before they are read; a screen's profile is a few kilobytes.
constexpr std::uint32_t kMaxDisplayProfileBytes = std::uint32_t(4) << 20;

class DisplayProfile : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Follows the root window of the given screen over connection, whose events the owner hands
    // to handleEvent. Without a connection there is no profile.
    DisplayProfile(xcb_connection_t* connection, int screen, QObject* parent = nullptr);
    ~DisplayProfile() override;

    // The bytes as the screen publishes them, not checked (they are outside input, and the
    // colour code checks them); empty when there are none or too many.
    const QByteArray& published() const { return published_; }

    // An event of the connection: a change of the property reads it again and, when it is
    // another profile, sends changed(). Returns whether the event was that change.
    bool handleEvent(const void* xcbEvent);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void changed();

private:
    void read();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t atom_ = 0;
    QByteArray published_;
};

// The profile of the screen the program runs on, made at the first call (after the application
// object), following the application's own X11 connection when it has one.
DisplayProfile& displayProfile();

} // namespace platform
