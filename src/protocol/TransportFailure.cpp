/*
 * Words a transport failure as a message for the user. The phrase for the relay is built once,
 * with or without the host, and most cases add their own ending to it. An empty result means there
 * is nothing to tell.
 */
#include "protocol/TransportFailure.h"

#include "protocol/HttpClient.h"

WString transportFailureText(TransportFailure failure, const WString& host, const std::string& certificateProblem)
{
    const WString relay = host.empty() ? WString(u"the relay") : u"the relay at " + host;
    switch (failure) {
    case TransportFailure::None:
        return {};
    case TransportFailure::Unreachable:
        if (!certificateProblem.empty()) {
            // "the server's certificate has expired" reads "it has expired" after the lead.
            constexpr std::string_view kSubject = "the server's certificate ";
            // A reason that does not begin with this subject is kept whole after the colon.
            std::string why = certificateProblem.starts_with(kSubject) ? "it " + certificateProblem.substr(kSubject.size()) : certificateProblem;
            return (host.empty() ? WString(u"the relay's certificate") : u"the certificate of " + relay) + u" was refused: "
                + WString::fromUtf8(why);
        }
        return relay + u" could not be reached";
    case TransportFailure::StoppedReading:
        return relay + u" stopped taking the request";
    case TransportFailure::StoppedAnswering:
        return relay + u" stopped answering";
    case TransportFailure::ClosedWithoutAnswer:
        return relay + u" closed the connection without answering";
    case TransportFailure::NotHttp:
        return relay + u" sent something that is not an HTTP answer";
    case TransportFailure::AnswerTooLarge:
        // The integer division drops any part of a megabyte from the limit shown.
        return relay + WString::format(u" sent an answer larger than %u MB", unsigned(HttpClient::kAnswerLimit / (1024 * 1024)));
    case TransportFailure::ConnectionLost:
        return u"the connection to " + relay + u" broke off";
    case TransportFailure::EmptyAnswer:
        return relay + u" sent an empty answer";
    case TransportFailure::BodyChanged:
        return u"the file changed while it was being sent";
    case TransportFailure::Stopped:
        return u"stopped";
    }
    // Each enumerator returns above, so only a value outside the enum gets here. With no default
    // label, a compiler can warn when a new enumerator has no case.
    return {};
}
