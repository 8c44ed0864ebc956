/*
 * Keeps the failure reasons of one upload group in a small XML file and rewrites that file whole
 * for each new reason. Recording takes the folder lock, reads the stored reasons back through the
 * loader, changes one and writes them all out. The loader answers another group's key with an
 * empty map, which is how the first reason of a new group discards the old ones.
 */
#include "data/UploadFailures.h"

#include "data/DataFolderLock.h"
#include "platform/base/Files.h"

#include <pugixml.hpp>

#include <sstream>

namespace fs = std::filesystem;

namespace {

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

} // namespace

fs::path UploadFailures::fileBeside(const fs::path& queueFile)
{
    return queueFile.parent_path() / "upload-failures.xml";
}

bool UploadFailures::record(const fs::path& file, const WString& groupKey, int64_t number, const WString& reason)
{
    // Runners of several processes may record at once; none may lose another's reason.
    auto folderLock = lockDataFolder(file.parent_path());
    if (!folderLock)
        return false;
    std::map<int64_t, WString> reasons = load(file, groupKey);
    reasons[number] = reason;
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("failures");
    root.append_attribute("groupKey") = groupKey.toUtf8().c_str();
    for (const auto& [fileNumber, text] : reasons) {
        pugi::xml_node entry = root.append_child("file");
        entry.append_attribute("number") = static_cast<long long>(fileNumber);
        entry.text() = oneLine(text).c_str();
    }
    std::ostringstream out;
    document.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return writeFileAtomically(file, out.str()).ok();
}

std::map<int64_t, WString> UploadFailures::load(const fs::path& file, const WString& groupKey)
{
    std::map<int64_t, WString> reasons;
    Result<std::string> bytes = readFile(file, 1024 * 1024);
    pugi::xml_document document;
    if (!bytes || !document.load_buffer(bytes->data(), bytes->size()))
        return reasons;
    pugi::xml_node root = document.child("failures");
    // A missing root or attribute reads as empty text, so a file without a group key matches only
    // an empty groupKey.
    if (WString::fromUtf8(root.attribute("groupKey").value()) != groupKey)
        return reasons;
    for (pugi::xml_node entry : root.children("file"))
        reasons[entry.attribute("number").as_llong()] = WString::fromUtf8(entry.text().get());
    return reasons;
}
