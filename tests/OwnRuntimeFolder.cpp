// Linked into every test program. CTest runs the tests side by side, one process each: the
// single-instance lock and the hand-over sockets live in the runtime folder, so each process
// gets a folder of its own unless the test names one. Children inherit it with the environment.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

struct OwnRuntimeFolder {
    OwnRuntimeFolder()
    {
        if (std::getenv("PICTAPOST_RUNTIME_DIR"))
            return;
        std::error_code ignored;
        folder = std::filesystem::temp_directory_path(ignored) / ("pictapost-test-run-" + std::to_string(::getpid()));
        ::setenv("PICTAPOST_RUNTIME_DIR", folder.c_str(), 1);
    }
    ~OwnRuntimeFolder()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

const OwnRuntimeFolder kOwnRuntimeFolder;

} // namespace
