#pragma once

// Registers a document type with the desktop: a shared-mime-info package that maps the
// file pattern to the MIME type, and a .desktop entry that opens such files with the
// given executable. A file is written (atomically) only when what is on disk differs, and
// the desktop's caches are refreshed with update-mime-database and update-desktop-database
// only when a file was written or a cache does not hold the type: a start that finds its
// registration in place runs no program.

#include "platform/base/Result.h"

#include <filesystem>
#include <string>

struct DocumentType {
    std::string mimeType;        // "application/x-example"
    std::string pattern;         // "*.example"
    std::string description;     // shown by file managers
    std::string applicationName; // Name= of the desktop entry
    std::string desktopFileName; // "example.desktop"
};

enum class Registration { AlreadyInPlace, Refreshed };

// Under `dataHome` ($XDG_DATA_HOME): mime/packages/<type>.xml and applications/<entry>.
// The refreshes are part of the result: an error when a file or a refresh failed.
Result<Registration> registerDocumentType(const DocumentType& type, const std::filesystem::path& executable,
    const std::filesystem::path& dataHome);

// The Exec= value that starts `executable` with one file: quoted and escaped as desktop
// entries require when the path holds blanks or other reserved characters.
std::string desktopExecValue(const std::filesystem::path& executable);
