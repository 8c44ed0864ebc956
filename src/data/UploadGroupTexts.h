#pragma once

// The texts that every file of an upload group shares, as read back from a group file.

#include "platform/base/WString.h"

class XmlNode;

struct UploadGroupTexts {
    WString site;
    WString blogId;
    WString albumId;
    WString albumName;
    WString title;
    WString content;
    WString tags;
    WString groupKey;
    WString groupCnt;
    WString isDraft;
    WString privacy;

    // Every text from the child elements of one "upload" element; a missing one reads "".
    void read(const XmlNode& upload);

    friend bool operator==(const UploadGroupTexts&, const UploadGroupTexts&) = default;
};
