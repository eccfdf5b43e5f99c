// Paths and the current directory.
#include "platform/dirs.h"

#include "platform/errors.h"
#include "support/fixtures.h"

#include <QDir>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

// The empty path stays empty: a separator added to it would turn it into the root directory.
TEST(AddBackslash, AppendsTheSeparatorOnlyWhenMissing)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/", "/"},
        {"/home", "/home/"},
        {"/home/", "/home/"},
        {"ab", "ab/"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::AddBackslash(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

namespace {

// A type of its own, so the catch clauses below can tell the work's failure from the failure to
// return.
struct WorkFailed : std::runtime_error {
    WorkFailed() : std::runtime_error("work failed") {}
};

} // namespace

TEST(ReturningTo, TheDirectoryIsCurrentAgainHoweverTheWorkEndsAndTheFirstFailureIsRaised)
{
    testing_support::ScratchDir scratch;
    const QString home = scratch.file(QStringLiteral("home"));
    const QString away = scratch.file(QStringLiteral("away"));
    QDir().mkpath(away);
    const struct {
        const char* name;
        bool workFails;
        bool homeGone;  // removed while the work runs
        const char* raised;  // "" none, "work" the work's failure, "io" the failure to return
    } cases[] = {
        {"Succeeds", false, false, ""},
        {"WorkFails", true, false, "work"},
        {"HomeGone", false, true, "io"},
        {"BothFail", true, true, "work"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, since the cases with homeGone remove it.
        QDir().mkpath(home);
        platform::ChDir(home);
        std::string raised;
        try {
            // In BothFail the work moves to away, removes home and throws; the return to home then
            // fails as well, but the caller must still see WorkFailed.
            platform::returningTo(home, [&] {
                platform::ChDir(away);
                // The folder can be removed because it is empty and the process has just moved out
                // of it.
                if (c.homeGone)
                    QDir().rmdir(home);
                if (c.workFails)
                    throw WorkFailed();
            });
        } catch (const WorkFailed&) {
            raised = "work";
        } catch (const platform::EInOutError& e) {
            raised = "io";
            // Code 2 means that the path does not exist.
            EXPECT_EQ(e.errorCode(), 2) << c.name;
        }
        EXPECT_EQ(raised, c.raised) << c.name;
        // With home gone there is nothing to return to, so the process stays where the work left
        // it.
        EXPECT_EQ(platform::GetCurrentDir(), c.homeGone ? away : home) << c.name;
    }
}
