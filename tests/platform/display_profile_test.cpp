// The screen's profile read from a real X server (Xvfb, as colour managers publish it on the
// root window) and followed as it changes; a claim larger than any profile is not fetched.
#include "platform/display_profile.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <xcb/xcb.h>

namespace {

// An X server of the test's own, on the first free display number it finds.
class Xvfb {
public:
    Xvfb()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("64x64x24")});
        if (!server_.waitForStarted(5000))
            return;
        // It writes its display number once it takes connections.
        while (!server_.canReadLine() && server_.waitForReadyRead(10000)) {
        }
        display_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine().trimmed());
    }
    ~Xvfb()
    {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    QByteArray display() const { return display_.toLatin1(); }
    bool running() const { return display_.size() > 1; }

private:
    QProcess server_;
    QString display_;
};

struct Connection {
    explicit Connection(const QByteArray& display) : c(xcb_connect(display.constData(), nullptr)) {}
    ~Connection() { xcb_disconnect(c); }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    xcb_connection_t* c;
};

// What a colour manager does: sets the property, or removes it.
void publish(const Connection& manager, const QByteArray* bytes)
{
    const char name[] = "_ICC_PROFILE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(manager.c, xcb_intern_atom(manager.c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (bytes)
        xcb_change_property(manager.c, XCB_PROP_MODE_REPLACE, manager.root(), atom->atom, XCB_ATOM_CARDINAL, 8,
                            std::uint32_t(bytes->size()), bytes->constData());
    else
        xcb_delete_property(manager.c, manager.root(), atom->atom);
    std::free(atom);
    std::free(xcb_get_input_focus_reply(manager.c, xcb_get_input_focus(manager.c), nullptr));
}

// Hands the viewer's connection's events to the tracker until one was the property's change.
bool followed(const Connection& viewer, platform::DisplayProfile& profile)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(viewer.c)) {
            const bool change = profile.handleEvent(event);
            std::free(event);
            if (change)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

TEST(DisplayProfile, ReadFromTheRootWindowAndFollowedAsItChanges)
{
    Xvfb server;
    if (!server.running())
        GTEST_SKIP() << "no Xvfb to publish a profile on";
    Connection manager(server.display());
    const QByteArray first(3000, 'a'), second(5000, 'b');
    publish(manager, &first);

    Connection viewer(server.display());
    platform::DisplayProfile profile(viewer.c, 0);
    EXPECT_EQ(profile.published(), first);
    int changes = 0;
    QObject::connect(&profile, &platform::DisplayProfile::changed, [&] { ++changes; });

    publish(manager, &second);
    ASSERT_TRUE(followed(viewer, profile));
    EXPECT_EQ(profile.published(), second);
    EXPECT_EQ(changes, 1);

    // Far more than a profile: refused without being fetched, as if there were none.
    const QByteArray huge(int(platform::kMaxDisplayProfileBytes) + 1, 'c');
    publish(manager, &huge);
    ASSERT_TRUE(followed(viewer, profile));
    EXPECT_TRUE(profile.published().isEmpty());

    publish(manager, &first);
    ASSERT_TRUE(followed(viewer, profile));
    publish(manager, nullptr);
    ASSERT_TRUE(followed(viewer, profile));
    EXPECT_TRUE(profile.published().isEmpty());
    EXPECT_EQ(changes, 4);
}

TEST(DisplayProfile, NoneWithoutAnX11Connection)
{
    // The tests run on the offscreen platform, as a Wayland session would give no X connection.
    platform::DisplayProfile profile(nullptr, 0);
    EXPECT_TRUE(profile.published().isEmpty());
    EXPECT_FALSE(profile.handleEvent("\x1c"));
}
