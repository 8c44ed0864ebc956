#pragma once

// Builds an upload group for one site as the upload editor does: which inputs the site
// offers (from its capabilities), which are required, and the fifteen texts of every
// file's record. Shared by the editor and the command line.

#include "data/SiteInfo.h"
#include "data/UploadRecord.h"
#include "platform/base/WString.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

enum class FileKind { Picture, Clip };

struct GroupFile {
    WString path; // the prepared copy
    FileKind kind = FileKind::Picture;
};

// What the user entered; inputs the site does not offer are not used.
struct GroupInput {
    WString title;
    WString content;
    WString tags;
    WString albumId;
    WString albumName;
    WString privacy = u"Public"; // the privacy row starts on "Public"
    std::vector<GroupFile> files; // in row order: the first gets groupItemNum 1
};

class UploadGroupBuilder {
public:
    static constexpr size_t kMaxFiles = 128;

    explicit UploadGroupBuilder(const SiteInfo& site);

    const SiteInfo& site() const { return m_site; }
    // A row is offered for title, content, tag, album and privacy unless its capability is
    // missing or says "F".
    bool offers(CapabilityKind kind) const;
    int32_t maxLength(CapabilityKind kind) const;
    // Pictures unless the photo code is "F"; clips when the video code is "T" or "M", or
    // when the site takes no pictures and its video code is not "F". A site that takes
    // both takes both in one group, each file's kind told by its name.
    bool takesPictures() const;
    bool takesClips() const;
    bool takesFiles() const { return takesPictures() || takesClips(); }
    // A picture (a clip) must be among the files: the photo (video) code is "M".
    bool requiresPicture() const { return m_photoRequired == kLetterM; }
    bool requiresClip() const { return m_videoRequired == kLetterM; }
    // The kind of a picked file from its extension (ignoring case), when the site takes it.
    std::optional<FileKind> kindOfFile(const WString& path) const;
    // The kind from the extension alone (ignoring case): what the editor's picker lists.
    static std::optional<FileKind> kindByName(const WString& path);
    // The extensions of a kind for a message: "*.jpg, *.jpeg, ...".
    static WString extensionList(FileKind kind);
    // What the file picker lists and where it starts: the folder of pictures whenever the
    // site takes pictures.
    struct PickerFilter {
        WString name;     // "(*.jpg,*.jpeg,...,*.bmp)"
        WString patterns; // "*.jpg;*.jpeg;...;*.bmp"
        FileKind startFolder = FileKind::Picture;
    };
    PickerFilter pickerFilter() const;
    // The type letter of the album list request: "P", "V" or "B".
    WString albumListType() const;
    bool isDraft() const { return m_draft; }

    // The message the editor shows for the first missing input, for a group without a
    // file (which would be an empty run), or for too many files; empty when the group can
    // be built.
    WString validate(const GroupInput& input) const;
    // "%s\nPlease input data." with the text of a missing input (title, content, tag,
    // album, photo or video).
    static WString missingMessage(CapabilityKind kind);
    // The refusal of a group of `count` files, more than kMaxFiles.
    static WString tooManyFilesMessage(size_t count);
    // The group's records (run validate first).
    std::vector<UploadRecord> build(const GroupInput& input, const WString& groupKey) const;
    // The local date and time now, "%04d%02d%02d%02d%02d%02d".
    static WString groupKeyNow();

private:
    const SiteCapability* offered(CapabilityKind kind) const;

    const SiteInfo& m_site;
    int32_t m_photoRequired = 0; // 0 when the site has no "photo" capability
    int32_t m_videoRequired = 0;
    bool m_blogSite = false;
    bool m_draft = false;
};
