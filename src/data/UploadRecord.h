#pragma once

// The fifteen persisted texts of one file of an upload group, in file order.

#include "platform/base/WString.h"

#include <array>
#include <string_view>

struct UploadRecord {
    WString site;
    WString blogId;
    WString albumId;
    WString albumName;
    WString photo; // full path of a picture; empty for a clip
    WString video; // full path of a clip; empty for a picture
    WString title;
    WString content;
    WString tags;
    WString groupKey; // "%04d%02d%02d%02d%02d%02d" local time the group was built
    WString groupCnt;
    WString groupItemNum; // 1-based
    WString type; // "P", "V" or "B"
    WString isDraft; // "true" or "false"
    WString privacy; // "Public", "Private" or "false"

    void setFields(WString site, WString blogId, WString albumId, WString albumName, WString photo,
        WString video, WString title, WString content, WString tags, WString groupKey, WString groupCnt,
        WString groupItemNum, WString type, WString isDraft, WString privacy);

    struct Field {
        std::u16string_view element;
        WString UploadRecord::*member;
    };
    // Element names and members in file order.
    static const std::array<Field, 15> kFields;

    friend bool operator==(const UploadRecord&, const UploadRecord&) = default;
};
