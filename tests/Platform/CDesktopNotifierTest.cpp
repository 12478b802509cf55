// Notices and alerts against a stand-in notification service on a private bus (skipped where no dbus-daemon
// is installed): what arrives, the answer that comes back, answers that are not ours, and no service at all.
#include <gtest/gtest.h>

#include <string>

#include "NotificationTestSupport.h"
#include "Platform/CDesktopNotifier.h"
#include "PortalTestSupport.h"

using qel::platform::CDesktopNotifier;
using qel::testing::CFakeNotificationService;
using qel::testing::CPortalTestBus;

namespace {

TEST(CDesktopNotifier, NoticeArrivesWithItsTitleTextAndUrgency)
{
    CPortalTestBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "no dbus-daemon";
    CFakeNotificationService service(bus.address, true, CFakeNotificationService::Reply::kNothing);
    CDesktopNotifier notifier(bus.address.c_str());
    ASSERT_TRUE(notifier.isConnected()) << notifier.lastError();
    notifier.setApplicationName("Wendarium");
    ASSERT_TRUE(notifier.notify("Saved", "The bank \"Live\" was saved.", 0));
    for (int i = 0; i < 250 && service.calls().empty(); ++i) usleep(20000);
    const auto calls = service.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app, "Wendarium");
    EXPECT_EQ(calls[0].summary, "Saved");
    EXPECT_EQ(calls[0].body, "The bank \"Live\" was saved.");
    EXPECT_TRUE(calls[0].actions.empty());
    EXPECT_EQ(calls[0].urgency, 0);
    EXPECT_EQ(calls[0].expires, 0) << "a notice stays until the user closes it";
}

TEST(CDesktopNotifier, AlertReturnsTheUsersAnswerAndOnlyTheServicesAnswer)
{
    CPortalTestBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "no dbus-daemon";
    using Reply = CFakeNotificationService::Reply;
    const struct {
        Reply reply;
        bool rogueFirst;
        CDesktopNotifier::Answer want;
    } cases[] = {
        {Reply::kPickFirstAction, false, CDesktopNotifier::Answer::kDefault},
        {Reply::kPickSecondAction, false, CDesktopNotifier::Answer::kAlternate},
        {Reply::kDismiss, false, CDesktopNotifier::Answer::kAlternate},
        // Another program's "default" comes first and is ignored: the service's own answer counts.
        {Reply::kPickSecondAction, true, CDesktopNotifier::Answer::kAlternate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.reply) * 10 + c.rogueFirst);
        CFakeNotificationService service(bus.address, true, c.reply, c.rogueFirst);
        CDesktopNotifier notifier(bus.address.c_str());
        EXPECT_EQ(notifier.ask("Replace?", "A file of that name exists.", "Replace", "Cancel"), c.want)
            << notifier.lastError();
        const auto calls = service.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].summary, "Replace?");
        ASSERT_EQ(calls[0].actions.size(), 4u);
        EXPECT_EQ(calls[0].actions[1], "Replace");
        EXPECT_EQ(calls[0].actions[3], "Cancel");
        EXPECT_NE(calls[0].actions[0], "default") << "a click on the body must not choose a button";
    }
}

TEST(CDesktopNotifier, WithoutAServiceThatCanAskItReturnsAtOnce)
{
    CPortalTestBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "no dbus-daemon";
    {
        // A bus without a notification service.
        CDesktopNotifier notifier(bus.address.c_str());
        ASSERT_TRUE(notifier.isConnected());
        EXPECT_FALSE(notifier.notify("t", "x", 1));
        EXPECT_EQ(notifier.ask("t", "x", "OK", "Cancel"), CDesktopNotifier::Answer::kNotAsked);
        EXPECT_FALSE(notifier.lastError().empty());
    }
    {
        // A service that shows no buttons can still show notices, but cannot be asked.
        CFakeNotificationService service(bus.address, false, CFakeNotificationService::Reply::kPickFirstAction);
        CDesktopNotifier notifier(bus.address.c_str());
        EXPECT_EQ(notifier.ask("t", "x", "OK", "Cancel"), CDesktopNotifier::Answer::kNotAsked);
        EXPECT_TRUE(notifier.notify("t", "x", 1));
    }
    {
        // No bus at all.
        CDesktopNotifier notifier(("unix:path=" + bus.folder + "/nothing-here").c_str());
        EXPECT_FALSE(notifier.isConnected());
        EXPECT_FALSE(notifier.notify("t", "x", 1));
        EXPECT_EQ(notifier.ask("t", "x", "OK", "Cancel"), CDesktopNotifier::Answer::kNotAsked);
    }
}

}  // namespace
