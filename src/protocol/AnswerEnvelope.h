#pragma once

// The envelope every answer of the relay server has: <response status="..."> with an optional
// <error code="...">message</error>. Element names are compared without regard to case;
// callers judge status themselves (some want "ok" exactly, some ignoring case).

#include "data/XmlNode.h"
#include "platform/base/WString.h"

class AnswerEnvelope {
public:
    // Starts afresh from `root`: its status when it is a "response" (an absent status gives ""),
    // and the "error" children whatever the root is called, the last of them winning. The
    // message is the whole text of the error, markup inside it or not, plain or CDATA.
    void read(const XmlNode& root);

    WString status = u"failure";
    WString code;
    WString message;
};
