#include "protocol/AnswerEnvelope.h"

#include "data/XmlDocument.h"

void AnswerEnvelope::read(const XmlNode& root)
{
    *this = AnswerEnvelope();
    if (XmlDocument::nodeName(root).equalsNoCase(u"response"))
        status = XmlDocument::attributeValue(root, u"status");
    for (const XmlNode& child : root.childNodes()) {
        if (!XmlDocument::nodeName(child).equalsNoCase(u"error"))
            continue;
        code = XmlDocument::attributeValue(child, u"code");
        message = XmlDocument::nodeText(child);
    }
}
