#pragma once

// A multipart/form-data body read as it arrives, in pieces of any size: each part's head is
// collected (up to a limit) and handed over whole, its content is handed on as it comes,
// never gathered. The reader counts the body's bytes, so that a caller knows where a part's
// content began and, from the body's declared length, how long a last part will be.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct MultipartPart {
    std::string name;
    std::string fileName; // empty for a text field
    std::string contentType;
};

class MultipartReader {
public:
    struct Handlers {
        // A part begins; false stops the reading.
        std::function<bool(const MultipartPart&)> part;
        // Bytes of the current part's content; false stops the reading.
        std::function<bool(const char* data, size_t length)> content;
    };

    // The boundary a Content-Type value names ("multipart/form-data; boundary=..."), quoted or
    // not; nullopt when it names none or one of more than 70 characters.
    static std::optional<std::string> boundaryOf(std::string_view contentType);

    MultipartReader(std::string boundary, Handlers handlers);

    // False once the body is malformed (problem() says how) or a handler stopped it.
    bool feed(const char* data, size_t length);
    // Whether the closing delimiter has been read: the body is whole.
    bool finished() const { return m_state == State::Done; }
    const std::string& problem() const { return m_problem; }
    // The offset in the body of the current part's first content byte.
    int64_t contentStart() const { return m_contentStart; }
    // What follows the last part's content when the body ends as a client writes it.
    size_t closingLength() const { return m_delimiter.size() + 4; }

private:
    enum class State { Preamble, AfterDelimiter, Head, Content, Done, Failed };
    // Works through m_pending; false when it cannot go on.
    bool advance();
    bool fail(std::string problem);
    bool beginPart(std::string_view head);

    const std::string m_delimiter; // CR LF "--" boundary
    Handlers m_handlers;
    State m_state = State::Preamble;
    std::string m_pending; // bytes read and not yet worked through
    int64_t m_consumed = 0; // body bytes before m_pending
    int64_t m_contentStart = -1;
    std::string m_problem;
};
