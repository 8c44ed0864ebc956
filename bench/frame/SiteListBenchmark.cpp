// The start-up site list of 500 sites, each with its list icon, loaded into the home screen
// and shown: the catalogue reads sites.xml (taking one waiting message before each site),
// writes the icons and the sites' settings, and the home screen lays out its rows and
// paints. The goal is under 50 ms for the load of every start (the list as stored); the
// first load of a new list, which writes every icon and setting, is counted apart
// ("first_ms"). Beside it, the floor: the same file parsed by the XML library alone.

#include "data/SettingsStore.h"
#include "data/TempFolder.h"
#include "engine/UploadRunner.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"
#include "protocol/DeviceIdentity.h"
#include "screens/CWndHome.h"
#include "shell/CMainFrame.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr int kSites = 500;
// A 2 x 2 PNG, as the relay sends small icons in the list.
constexpr char kIcon[] = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==";

fs::path writeSiteList(const fs::path& folder)
{
    fs::path file = folder / "sites.xml";
    std::ofstream out(file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response status=\"ok\"><sites sitever=\"9\">";
    for (int i = 0; i < kSites; ++i) {
        out << "<site id=\"site" << i << "\" name=\"Photo site number " << i << "\"><iconname>site" << i
            << ".png</iconname><iconfile>" << kIcon << "</iconfile><loginType>password</loginType><item>"
            << "<title required=\"T\" maxlenth=\"100\"/><photo required=\"M\"/><tag required=\"T\" maxlenth=\"200\"/>"
            << "</item></site>";
    }
    out << "</sites></response>";
    return file;
}

struct Bench {
    TempFolder folder;
    fs::path sites = writeSiteList(folder.path());
    std::unique_ptr<Registry> registry = Registry::open(folder.path() / "registry.sqlite").value();
    DataProtection protection { KeySource { folder.path() / "user.key", false } };
    SettingsStore settings { *registry, protection };
    DeviceIdentity identity { u"Maker", u"Model", u"PP-1.0", u"356938035643809", u"5550100" };
    UploadRunner runner;
};

void SiteListLoadedAndShown(benchmark::State& state)
{
    Bench bench;
    ::setenv("PICTAPOST_DATA_DIR", bench.folder.path().c_str(), 1);
    fs::create_directories(bench.folder.path() / "icons");
    HeadlessDisplay display;
    CMainFrame frame({ bench.settings, bench.identity, bench.runner, bench.folder.path() / "none.xml" });
    if (!frame.createFrame()) {
        state.SkipWithError("no frame");
        return;
    }
    display.runUntilIdle();
    auto first = std::chrono::steady_clock::now();
    if (!frame.catalogue().load(bench.sites)) {
        state.SkipWithError("the list did not load");
        return;
    }
    frame.sitesChanged();
    display.runUntilIdle();
    state.counters["first_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
    for (auto _ : state) {
        if (!frame.catalogue().load(bench.sites)) {
            state.SkipWithError("the list did not load");
            return;
        }
        frame.sitesChanged();
        display.runUntilIdle();
        benchmark::DoNotOptimize(frame.home().rows().size());
    }
    state.counters["sites"] = double(frame.home().rows().size());
}

void SiteListParsedOnly(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_file(bench.sites.c_str())) {
            state.SkipWithError("no parse");
            return;
        }
        benchmark::DoNotOptimize(document.first_child());
    }
}

} // namespace

BENCHMARK(SiteListLoadedAndShown)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(SiteListParsedOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
