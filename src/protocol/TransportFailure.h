#pragma once

// What went wrong with the last request to the relay, in the user's terms. The HttpError
// codes are the protocol's and say little; this tells what the relay did.

#include "platform/base/WString.h"

#include <string>

enum class TransportFailure {
    None,
    Unreachable,         // no connection came up (name, refused, TLS, no data link)
    StoppedReading,      // connected, but the relay stopped taking the request
    StoppedAnswering,    // the answer did not come in time, or stopped coming
    ClosedWithoutAnswer, // the relay hung up without a byte of answer
    NotHttp,             // what came back is not a usable HTTP answer
    AnswerTooLarge,      // the answer passed the answer limit
    ConnectionLost,      // the connection broke off midway
    EmptyAnswer,         // an answer without a body
    BodyChanged,         // the file shrank while it was being sent
    Stopped,             // closed by this side (Stop, the program ending)
};

// "the relay at HOST stopped answering"; without a host "the relay stopped answering". A
// relay not reached because its certificate was refused says so, with the check that failed
// (`certificateProblem` as the transport words it, HttpClient::certificateProblem): "the
// relay's certificate was refused: it has expired".
WString transportFailureText(TransportFailure failure, const WString& host = {}, const std::string& certificateProblem = {});
