// The last-check date view: the stored date through the title template (none, once, twice, no mark), a
// check on a named day storing the day without padding and posting the page's opening, a check without an
// opener still storing, and the ctime lines the date is cut from.
#include <gtest/gtest.h>

#include "../../Audio/RegistryTestSupport.h"
#include "../../Core/TextTestSupport.h"
#include "../ClassTableTestSupport.h"
#include "UI/Controls/CLastCheckDate.h"

namespace qel::testing {
namespace {

// Counts "open-url" instead of starting a browser.
class CCountingOpener : public CURLOpener {
public:
    [[nodiscard]] CErrorTrace* onOpenUrl() override {
        ++opened;
        return nullptr;
    }
    static int opened;
};
int CCountingOpener::opened = 0;

void registerLastCheckClasses() {
    static const bool registered = [] {
        registerViewTreeClasses();
        static const CClassTableEntry table[] = {
            {"test:last-check-date", &CLastCheckDate::create, &CLastCheckDate::registerEvents},
            {"test:counting-opener", &createObject<CCountingOpener>, &CURLOpener::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        registerMissingClasses(table);
        return true;
    }();
    (void)registered;
}

time_t gCheckDay = 0;
time_t checkDayClock(time_t* out) {
    if (out != nullptr) *out = gCheckDay;
    return gCheckDay;
}

// Noon local time of a day.
time_t localNoon(int year, int month, int day) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}

// A tree whose "ui" owns the bridge, with the window parts and the view (built as CUiTree builds its trees,
// with the registration that tolerates the program's other tables).
class CLastCheckRig {
public:
    CLastCheckRig(const char* title, bool withOpener) {
        registerLastCheckClasses();
        std::string body = R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="64" height="16">)";
        body += std::string("<test:last-check-date name=\"last-check-date\" title=\"") + title + "\">";
        if (withOpener) body += R"(<test:counting-opener name="url-opener" url="https://example.com/check"/>)";
        body += "</test:last-check-date></ui:view>";
        root = createPlainObject();
        root->setupRoot(new CEventHub());
        const std::string xml = std::string("<?xml version=\"1.0\"?>\n<scheme>\n<test:bridge name=\"ui\">\n") +
                                kWindowParts + body + "\n</test:bridge>\n</scheme>\n";
        error = takeText(root->loadXMLData(CString(compileSchemeText(xml, "last-check").c_str()), true));
        view = dynamic_cast<CLastCheckDate*>(root->findObject(CString("ui.main.last-check-date")));
    }
    ~CLastCheckRig() {
        root->destroy();
        CPostedCallQueue::ofCurrentThread()->drain();
    }
    std::string shown() { return view->getAttrString("title").narrowed().narrowText(); }

    CObject* root = nullptr;
    std::string error;
    CLastCheckDate* view = nullptr;
};

TEST(CLastCheckDate, StoredDateThroughTheTemplate) {
    struct Case {
        const char* stored;  // null: no item
        const char* title;
        const char* shown;
    };
    const Case cases[] = {
        {nullptr, "(last checked on %date%)", ""},
        {"", "(last checked on %date%)", ""},
        {"Dec 9, 2026", "(last checked on %date%)", "(last checked on Dec 9, 2026)"},
        {"Dec 9, 2026", "%date% / %date%", "Dec 9, 2026 / Dec 9, 2026"},
        {"%date%", "[%date%]", "[%date%]"},
        {"Dec 9, 2026", "no mark", "no mark"},
    };
    for (const Case& c : cases) {
        CTempAppData stores;
        if (c.stored != nullptr)
            CAppData::writeString(getAppDataLocal(), CString("last-check-date"), CString(c.stored), nullptr);
        CLastCheckRig rig(c.title, true);
        ASSERT_EQ(rig.error, "");
        EXPECT_EQ(rig.shown(), c.shown) << c.title;
    }
}

TEST(CLastCheckDate, CheckStoresTheDayAndOpensThePage) {
    CTempAppData stores;
    gCheckDay = localNoon(2026, 12, 5);
    CLastCheckDate::clock = &checkDayClock;
    {
        CLastCheckRig rig("(last checked on %date%)", true);
        CCountingOpener::opened = 0;
        ASSERT_EQ(rig.view->runEvent(CString("check")), nullptr);
        EXPECT_EQ(rig.shown(), "(last checked on Dec 5, 2026)");
        EXPECT_EQ(CCountingOpener::opened, 0);  // posted, not run inside the handler
        CPostedCallQueue::ofCurrentThread()->drain();
        EXPECT_EQ(CCountingOpener::opened, 1);
        EXPECT_EQ(CAppData::readString(getAppDataLocal(), CString("last-check-date"), CString()), "Dec 5, 2026");
    }
    {
        gCheckDay = localNoon(2027, 1, 17);
        CCollectingConsole console;
        CLastCheckRig rig("%date%", false);
        EXPECT_EQ(rig.shown(), "Dec 5, 2026");
        ASSERT_EQ(rig.view->runEvent(CString("check")), nullptr);
        EXPECT_EQ(rig.shown(), "Jan 17, 2027");
        EXPECT_GE(indexOf(console, "NULL pointer usage detected!"), 0);
    }
    CLastCheckDate::clock = &::time;
}

TEST(CLastCheckDate, DateFromCTimeLines) {
    const std::pair<const char*, const char*> cases[] = {
        {"Sat Dec  5 10:00:00 2026\n", "Dec 5, 2026"},
        {"Wed Dec 09 10:00:00 2026\n", "Dec 9, 2026"},
        {"Thu Dec 31 23:59:59 2026\n", "Dec 31, 2026"},
        {"Thu Dec xx 23:59:59 2026\n", "Dec 0, 2026"},
        {"Thu Dec 31 23:59:59\n", ""},
        {"Thu Dec 31 23:59:59 2026 extra\n", ""},
    };
    for (const auto& [line, date] : cases) EXPECT_EQ(CLastCheckDate::dateFromCTime(line).narrowed().narrowText(), std::string(date)) << line;
}

}  // namespace
}  // namespace qel::testing
