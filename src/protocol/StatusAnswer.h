#pragma once

// The common answer of the relay server: the envelope and, for the browser login,
// <call_back_url>; the browser login's hand-over document names its login with a "ticket"
// attribute of its "response" root.

#include "data/XmlDocument.h"
#include "platform/base/WString.h"
#include "protocol/AnswerEnvelope.h"

class StatusAnswer : public XmlDocument, public AnswerEnvelope {
public:
    StatusAnswer() = default;

    WString callBackUrl;
    WString ticket;

protected:
    void parse(const XmlNode& root, int depth) override;
};
