// The document type's registration at a start that finds it in place, beside one that has to
// write it and refresh the desktop's caches (what every start did before it compared).

#include "platform/shell/DocumentType.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const DocumentType kType { "application/pictapost", "*.ppst", "Pictapost login result", "Pictapost", "org.pictapost.Pictapost.desktop" };

// A data home of its own, named as the program's is (the refresh tools look for it there).
fs::path freshDataHome()
{
    char pattern[] = "/tmp/pp-bench-registration-XXXXXX";
    fs::path dataHome = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    return dataHome;
}

void BM_RegistrationInPlace(benchmark::State& state)
{
    fs::path dataHome = freshDataHome();
    if (!registerDocumentType(kType, "/usr/bin/pictapost", dataHome))
        state.SkipWithError("the first registration failed");
    for (auto _ : state) {
        auto registered = registerDocumentType(kType, "/usr/bin/pictapost", dataHome);
        if (!registered || registered.value() != Registration::AlreadyInPlace)
            state.SkipWithError("the registration was not found in place");
    }
    fs::remove_all(dataHome);
}
BENCHMARK(BM_RegistrationInPlace)->Unit(benchmark::kMillisecond);

// The program moves between two places, so that every call writes and refreshes.
void BM_RegistrationRefreshed(benchmark::State& state)
{
    fs::path dataHome = freshDataHome();
    bool second = false;
    for (auto _ : state) {
        second = !second;
        auto registered = registerDocumentType(kType, second ? "/opt/b/pictapost" : "/opt/a/pictapost", dataHome);
        if (!registered || registered.value() != Registration::Refreshed)
            state.SkipWithError("the registration was not refreshed");
    }
    fs::remove_all(dataHome);
}
BENCHMARK(BM_RegistrationRefreshed)->Unit(benchmark::kMillisecond);

} // namespace
