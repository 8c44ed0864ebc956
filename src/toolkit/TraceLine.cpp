/*
 * Puts tag and line end around a message; whatever is not Info is tagged as debug.
 */
#include "toolkit/TraceLine.h"

WString traceLineText(TraceCategory category, const WString& message)
{
    return WString(category == TraceCategory::Info ? u"[EMTRACE][A/I] " : u"[EMTRACE][A/D] ") + message + u"\r\n";
}
