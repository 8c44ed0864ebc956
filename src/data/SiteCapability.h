#pragma once

// One input field that uploads to a site offer, read from an element under the site's
// "item" in the catalogue. Letter values compare exactly (case counts).

#include "data/XmlNode.h"

#include <cstdint>
#include <optional>

enum class CapabilityKind : int32_t {
    Title = 1,
    Content = 2,
    Tag = 3,
    Blog = 4,
    Album = 5,
    Photo = 6,
    Video = 7,
    Privacy = 8,
};

// The letters of "required" and "draft": "F" 1, "M" 2, "T" 3; any other "required" text 4.
enum : int32_t {
    kLetterF = 1,
    kLetterM = 2,
    kLetterT = 3,
    kLetterOther = 4,
};

// "type" of an album: "V" 1, "P" 2, anything else 3.
enum : int32_t {
    kAlbumTypeVideo = 1,
    kAlbumTypePhoto = 2,
    kAlbumTypeOther = 3,
};

struct SiteCapability {
    CapabilityKind kind = CapabilityKind::Title;
    int32_t required = kLetterOther;
    int32_t maxLength = 0;
    // A blog without a "draft" letter takes no drafts, as "F" says.
    int32_t draft = kLetterF;
    int32_t albumType = kAlbumTypeOther;
    bool generatable = false;

    // The capability an element names; nothing for an element of another name.
    static std::optional<SiteCapability> fromElement(const XmlNode& element);
};
