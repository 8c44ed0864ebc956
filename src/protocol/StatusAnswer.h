#pragma once

// The common answer envelope of the relay server: <response status="..."> with an optional
// <error code="...">message</error> and, for the browser login, <call_back_url>; the
// browser login's hand-over document names its login with a "ticket" attribute.
// Element names are compared without regard to case; callers judge status themselves (some
// want "ok" exactly, some ignoring case).

#include "data/XmlDocument.h"
#include "platform/base/WString.h"

class StatusAnswer : public XmlDocument {
public:
    StatusAnswer() = default;

    WString status = u"failure";
    WString code;
    WString message;
    WString callBackUrl;
    WString ticket;

protected:
    void parse(const XmlNode& root, int depth) override;
};
