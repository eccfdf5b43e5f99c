#include "platform/display_profile.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace platform {

namespace {

constexpr char kProperty[] = "_ICC_PROFILE";

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

} // namespace

DisplayProfile::DisplayProfile(xcb_connection_t* connection, int screen, QObject* parent)
    : QObject(parent)
{
    if (!connection || xcb_connection_has_error(connection))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0 && i < screen; ++i)
        xcb_screen_next(&it);
    if (it.rem <= 0)
        return;
    const xcb_window_t root = it.data->root;
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(kProperty)), kProperty), nullptr));
    if (!atom)
        return;
    connection_ = connection;
    root_ = root;
    atom_ = atom->atom;

    // Property changes of the root window added to whatever events the connection already takes
    // there: setting the mask replaces the connection's own.
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr));
    const std::uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    read();
}

DisplayProfile::~DisplayProfile() = default;

void DisplayProfile::read()
{
    QByteArray bytes;
    // The size first: a property claiming more than a profile needs is not fetched at all.
    Reply<xcb_get_property_reply_t> size(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atom_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    if (size && size->format == 8 && size->bytes_after > 0 && size->bytes_after <= kMaxDisplayProfileBytes) {
        const std::uint32_t words = (size->bytes_after + 3) / 4;
        Reply<xcb_get_property_reply_t> value(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, atom_, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr));
        // A property changed between the two requests is read again at its own notification.
        if (value && value->format == 8 && value->bytes_after == 0) {
            const int length = xcb_get_property_value_length(value.get());
            if (length > 0 && std::uint32_t(length) <= kMaxDisplayProfileBytes)
                bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(value.get())), length);
        }
    }
    if (bytes != published_) {
        published_ = bytes;
        emit changed();
    }
}

bool DisplayProfile::handleEvent(const void* xcbEvent)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    if (!connection_ || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(xcbEvent);
    if (notify->window != root_ || notify->atom != atom_)
        return false;
    read();
    return true;
}

bool DisplayProfile::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType == "xcb_generic_event_t")
        handleEvent(message);
    return false;  // the event is Qt's as well
}

DisplayProfile& displayProfile()
{
    static DisplayProfile* tracker = [] {
        xcb_connection_t* connection = nullptr;
        int screen = 0;
        if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
            connection = x11->connection();
            // The screen the display name chooses is the one Qt opened its windows on.
            char* host = nullptr;
            int display = 0;
            if (!xcb_parse_display(nullptr, &host, &display, &screen))
                screen = 0;
            std::free(host);
        }
        // One for the process, kept to its end like the connection it follows.
        auto* made = new DisplayProfile(connection, screen);
        if (connection)
            QCoreApplication::instance()->installNativeEventFilter(made);
        return made;
    }();
    return *tracker;
}

} // namespace platform
