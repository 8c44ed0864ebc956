/*
 * Splits a multipart/form-data body into parts while its bytes arrive in pieces of whatever size.
 * feed() appends to m_pending and advance() runs a state machine over it: preamble, delimiter,
 * head, content, then the delimiter again until the closing one. A state either uses up the front
 * of the buffer or returns to wait for more, so a delimiter or head cut between two feeds is found
 * once its rest arrives. Content goes to the handler straight from the buffer. A malformed part or
 * a handler's refusal leads to Failed, after which feed() keeps returning false.
 */
#include "relay/MultipartReader.h"

#include <algorithm>
#include <cstring>

namespace {

// A part's head is a few short lines; the longest real one carries a file name.
constexpr size_t kMaxHeadBytes = 8 * 1024;
// Blanks a sender may put after a delimiter (RFC 2046's transport padding).
constexpr size_t kMaxPadding = 64;

bool sameLetters(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    // tolower is undefined for negative values, hence the casts.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimmed(std::string_view text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A parameter's value: a quoted string taken as it stands (phones send paths with
// backslashes, which are not escapes here), or a token.
std::string parameterValue(std::string_view text)
{
    text = trimmed(text);
    // A lone quote is both front and back; the size check keeps it as a plain token.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

// The parameters of a header value after its first word ("form-data; name=...; filename=...").
// Quoted values may hold ';'.
template<typename Visit>
void eachParameter(std::string_view value, Visit visit)
{
    size_t at = value.find(';');
    while (at != std::string_view::npos && at < value.size()) {
        size_t start = at + 1, end = start;
        bool quoted = false;
        // Given form-data; name="a;b"; filename=c, the ';' inside the quotes is passed over, and
        // the visits are name with a;b and filename with c. A quote that is never closed runs to
        // the end of the value.
        while (end < value.size() && (quoted || value[end] != ';')) {
            if (value[end] == '"')
                quoted = !quoted;
            ++end;
        }
        std::string_view parameter = value.substr(start, end - start);
        size_t equals = parameter.find('=');
        if (equals != std::string_view::npos)
            visit(trimmed(parameter.substr(0, equals)), parameterValue(parameter.substr(equals + 1)));
        at = end;
    }
}

} // namespace

std::optional<std::string> MultipartReader::boundaryOf(std::string_view contentType)
{
    size_t semicolon = contentType.find(';');
    if (!sameLetters(trimmed(contentType.substr(0, semicolon)), "multipart/form-data"))
        return std::nullopt;
    std::optional<std::string> boundary;
    eachParameter(contentType, [&](std::string_view name, std::string value) {
        // When the parameter is repeated, the first one counts.
        if (sameLetters(name, "boundary") && !boundary)
            boundary = std::move(value);
    });
    // RFC 2046 allows a boundary 70 characters at most. A line break inside it would upset the
    // delimiter, which is built around one.
    if (!boundary || boundary->empty() || boundary->size() > 70 || boundary->find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    return boundary;
}

MultipartReader::MultipartReader(std::string boundary, Handlers handlers)
    : m_delimiter("\r\n--" + boundary), m_handlers(std::move(handlers))
{
    // The first delimiter has no line break before it; one is put in its place, so that
    // every delimiter reads the same.
    m_pending = "\r\n";
    // The two bytes put in are not part of the body. Starting at -2 makes m_consumed a position in
    // the body itself once they are consumed, and m_contentStart is taken from it.
    m_consumed = -2;
}

bool MultipartReader::fail(std::string problem)
{
    m_state = State::Failed;
    m_problem = std::move(problem);
    return false;
}

bool MultipartReader::feed(const char* data, size_t length)
{
    if (m_state == State::Failed)
        return false;
    if (m_state == State::Done)
        return true; // the epilogue is not read
    m_pending.append(data, length);
    return advance();
}

bool MultipartReader::advance()
{
    auto consume = [this](size_t count) {
        m_pending.erase(0, count);
        m_consumed += int64_t(count);
    };
    auto findDelimiter = [this]() -> size_t {
        const void* found = ::memmem(m_pending.data(), m_pending.size(), m_delimiter.data(), m_delimiter.size());
        return found ? size_t(static_cast<const char*>(found) - m_pending.data()) : std::string::npos;
    };
    for (;;) {
        switch (m_state) {
        case State::Preamble: {
            size_t at = findDelimiter();
            if (at == std::string::npos) {
                // What comes before the first delimiter is not read; its end may be the
                // delimiter's beginning.
                if (m_pending.size() >= m_delimiter.size())
                    consume(m_pending.size() - m_delimiter.size() + 1);
                return true;
            }
            consume(at + m_delimiter.size());
            m_state = State::AfterDelimiter;
            break;
        }
        case State::AfterDelimiter: {
            // Two bytes are needed to tell the closing "--" from a line break.
            if (m_pending.size() < 2)
                return true;
            if (m_pending.starts_with("--")) {
                consume(2);
                m_state = State::Done;
                m_pending.clear();
                return true;
            }
            size_t text = m_pending.find_first_not_of(" \t");
            // Checked before waiting for more, so that a sender of endless blanks fails at the
            // 65th instead of growing the buffer.
            if ((text == std::string::npos ? m_pending.size() : text) > kMaxPadding)
                return fail("a delimiter is followed by too many blanks");
            // Also waits when the carriage return is here but its line feed is not.
            if (text == std::string::npos || text + 2 > m_pending.size())
                return true;
            if (m_pending.compare(text, 2, "\r\n") != 0)
                return fail("a delimiter is not followed by a line break");
            consume(text + 2);
            m_state = State::Head;
            break;
        }
        case State::Head: {
            // A part without header lines starts with the blank line itself: end is 0 and 2 bytes
            // are used up, and beginPart() then fails it for having no name. Otherwise the match
            // also takes in the last header's line break, 4 bytes in all.
            size_t end = m_pending.starts_with("\r\n") ? 0 : m_pending.find("\r\n\r\n");
            if (end == std::string::npos)
                return m_pending.size() <= kMaxHeadBytes || fail("a part's head is too long");
            if (end > kMaxHeadBytes)
                return fail("a part's head is too long");
            const size_t headBytes = end == 0 ? 2 : end + 4;
            // A copy, because consume() erases these bytes before beginPart() reads them.
            const std::string head = m_pending.substr(0, end);
            consume(headBytes);
            m_contentStart = m_consumed;
            // Set before beginPart(), which may change the state to Failed; setting it afterwards
            // would undo that.
            m_state = State::Content;
            if (!beginPart(head))
                return false;
            break;
        }
        case State::Content: {
            size_t at = findDelimiter();
            // Without a delimiter in sight, its length less one byte is held back, as those bytes
            // may be its beginning. For the boundary AB the delimiter has 6 bytes, so of 10
            // pending bytes 5 are passed on and 5 stay.
            size_t content = at == std::string::npos ? (m_pending.size() < m_delimiter.size() ? 0 : m_pending.size() - m_delimiter.size() + 1) : at;
            // The pointer leads into m_pending and holds only until the next consume(). A part
            // with no content gets no call here.
            if (content > 0 && !m_handlers.content(m_pending.data(), content)) {
                // A refusal by the handler does not go through fail(), so m_problem gets no text
                // from it.
                m_state = State::Failed;
                return false;
            }
            if (at == std::string::npos) {
                consume(content);
                return true;
            }
            consume(at + m_delimiter.size());
            m_state = State::AfterDelimiter;
            break;
        }
        case State::Done:
            return true;
        case State::Failed:
            return false;
        }
    }
}

bool MultipartReader::beginPart(std::string_view head)
{
    MultipartPart part;
    bool formData = false;
    for (size_t at = 0; at < head.size();) {
        // The last line has no line break after it, so find gives npos and min turns that into the
        // head's end; at then lies past the end and the loop stops.
        size_t end = std::min(head.find("\r\n", at), head.size());
        std::string_view line = head.substr(at, end - at);
        at = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return fail("a part's head has a line that is no header");
        std::string_view name = line.substr(0, colon), value = trimmed(line.substr(colon + 1));
        if (sameLetters(name, "Content-Disposition")) {
            if (!sameLetters(trimmed(value.substr(0, value.find(';'))), "form-data"))
                return fail("a part is not form data");
            formData = true;
            // Here a repeated parameter replaces the earlier one, so the last value counts.
            eachParameter(value, [&](std::string_view parameter, std::string text) {
                if (sameLetters(parameter, "name"))
                    part.name = std::move(text);
                else if (sameLetters(parameter, "filename"))
                    part.fileName = std::move(text);
            });
        } else if (sameLetters(name, "Content-Type")) {
            part.contentType = std::string(value);
        }
    }
    if (!formData || part.name.empty())
        return fail("a part has no form-data name");
    // Reached once the whole head is parsed and a name is known, so the handler hears of a part
    // before any of its content.
    if (!m_handlers.part(part)) {
        m_state = State::Failed;
        return false;
    }
    return true;
}
