#include "protocol/StatusAnswer.h"

void StatusAnswer::parse(const XmlNode& root, int)
{
    read(root);
    callBackUrl = {};
    ticket = nodeName(root).equalsNoCase(u"response") ? attributeValue(root, u"ticket") : WString();
    // The address counts whatever the root is called; the last one wins.
    for (const XmlNode& child : root.childNodes()) {
        if (nodeName(child).equalsNoCase(u"call_back_url"))
            callBackUrl = elementContent(child);
    }
    m_result = 1;
}
