#include "data/UploadFailures.h"

#include "data/DataFolderLock.h"
#include "platform/base/Files.h"

#include <pugixml.hpp>

#include <optional>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace {

// By group key, then file number.
using AllReasons = std::map<std::string, std::map<int64_t, WString>>;

// Reasons are short lines; what a server says is kept on one line.
std::string oneLine(const WString& text)
{
    std::string line = text.toUtf8();
    for (char& c : line) {
        // Bytes of multi-byte UTF-8 characters are 0x80 or more; without the cast a signed char
        // would make them negative and blank them too.
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return line;
}

// Nothing when the file is there and cannot be read: a change written over it would lose
// every other group's reasons. A missing file, or one that is no list of reasons, holds none.
std::optional<AllReasons> loadAll(const fs::path& file)
{
    AllReasons reasons;
    Result<std::optional<std::string>> bytes = readFileIfThere(file, 1024 * 1024);
    if (!bytes)
        return std::nullopt;
    pugi::xml_document document;
    if (!bytes.value() || !document.load_buffer(bytes.value()->data(), bytes.value()->size()))
        return reasons;
    pugi::xml_node root = document.child("failures");
    // A file of one group names it on the root alone.
    const std::string rootKey = root.attribute("groupKey").value();
    for (pugi::xml_node entry : root.children("file")) {
        pugi::xml_attribute group = entry.attribute("group");
        reasons[group ? group.value() : rootKey][entry.attribute("number").as_llong()] = WString::fromUtf8(entry.text().get());
    }
    return reasons;
}

bool saveAll(const fs::path& file, const AllReasons& reasons)
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("failures");
    for (const auto& [groupKey, files] : reasons) {
        for (const auto& [number, text] : files) {
            pugi::xml_node entry = root.append_child("file");
            entry.append_attribute("group") = groupKey.c_str();
            entry.append_attribute("number") = static_cast<long long>(number);
            entry.text() = oneLine(text).c_str();
        }
    }
    std::ostringstream out;
    document.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return writeFileAtomically(file, out.str()).ok();
}

} // namespace

fs::path UploadFailures::fileBeside(const fs::path& queueFile)
{
    return queueFile.parent_path() / "upload-failures.xml";
}

bool UploadFailures::record(const fs::path& file, const WString& groupKey, int64_t number, const WString& reason)
{
    // Runners of several processes may record at once; none may lose another's reason.
    auto folderLock = lockDataFolder(file.parent_path());
    return folderLock && recordHeld(file, groupKey, number, reason);
}

bool UploadFailures::recordHeld(const fs::path& file, const WString& groupKey, int64_t number, const WString& reason)
{
    std::optional<AllReasons> reasons = loadAll(file);
    if (!reasons)
        return false;
    (*reasons)[groupKey.toUtf8()][number] = reason;
    return saveAll(file, *reasons);
}

bool UploadFailures::forget(const fs::path& file, const WString& groupKey)
{
    std::optional<AllReasons> reasons = loadAll(file);
    if (!reasons)
        return false;
    if (reasons->erase(groupKey.toUtf8()) == 0)
        return true;
    return saveAll(file, *reasons);
}

std::map<int64_t, WString> UploadFailures::load(const fs::path& file, const WString& groupKey)
{
    AllReasons reasons = loadAll(file).value_or(AllReasons());
    auto group = reasons.find(groupKey.toUtf8());
    return group == reasons.end() ? std::map<int64_t, WString>() : std::move(group->second);
}
