#include "protocol/StatusAnswer.h"

void StatusAnswer::parse(const XmlNode& root, int)
{
    status = u"failure";
    code = {};
    message = {};
    callBackUrl = {};
    ticket = {};
    if (nodeName(root).equalsNoCase(u"response")) {
        status = attributeValue(root, u"status");
        ticket = attributeValue(root, u"ticket");
    }
    // The children count whatever the root is called; the last of a kind wins.
    for (const XmlNode& child : root.childNodes()) {
        WString name = nodeName(child);
        if (name.equalsNoCase(u"error")) {
            code = attributeValue(child, u"code");
            message = elementContent(child);
        } else if (name.equalsNoCase(u"call_back_url")) {
            callBackUrl = elementContent(child);
        }
    }
    m_result = 1;
}
