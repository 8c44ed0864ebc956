#pragma once

// A fresh folder under the system temporary folder, removed with everything in it.

#include "platform/base/WString.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/Files.h"

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pp-data-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    WString file(std::string_view name) const { return WString::fromUtf8((m_path / name).string()); }
    // The bytes exactly as given; the path of the file.
    WString write(std::string_view name, std::string_view bytes) const
    {
        (void)writeFileAtomically(m_path / name, bytes); // the test's fixture: a failed write shows in its checks
        return file(name);
    }

private:
    std::filesystem::path m_path;
};
