/*
 * Checks how a multipart body is split into parts, how bad bodies are refused and how the boundary
 * is read from a content type. Bodies are put together from part() and kClosing, and
 * readInPieces() feeds them to a reader in pieces of a chosen size while the reader's two handlers
 * collect heads and contents into a Read. Feeding goes on until the body ends or feed() returns
 * false. A body can therefore end in three ways: finished, refused with a problem, or merely
 * incomplete, with neither.
 */
#include "relay/MultipartReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The boundary has dashes of its own at both ends, so a delimiter starts with four dashes, and
// even one that is not the closing one ends in two. Only two more dashes after it close the body.
const std::string kBoundary = "--MULTIPART-FORM-DATA-BOUNDARY--";

// The three vectors grow together, one entry for each part, so one index means the same part in
// all of them.
struct Read {
    std::vector<MultipartPart> parts;
    std::vector<std::string> contents;
    std::vector<int64_t> starts;
    // Holds the last answer of feed(); an empty body is never fed and leaves it true.
    bool fed = true;
    bool finished = false;
    std::string problem;
};

// `body` fed in pieces of `piece` bytes.
Read readInPieces(const std::string& body, size_t piece)
{
    Read read;
    // The part handler asks the reader for contentStart(), but the handler has to exist before the
    // reader does. The pointer is set after construction and before the first feed(), which is
    // when handlers run.
    MultipartReader* self = nullptr;
    MultipartReader reader(kBoundary, { [&](const MultipartPart& part) {
                                           read.parts.push_back(part);
                                           // The empty entry gives the data handler something to
                                           // append to, as one content may arrive in several runs,
                                           // and keeps a place for a part without content.
                                           read.contents.emplace_back();
                                           read.starts.push_back(self->contentStart());
                                           return true;
                                       },
                                          [&](const char* data, size_t length) {
                                              read.contents.back().append(data, length);
                                              return true;
                                          } });
    self = &reader;
    // Stops at the first refusal, so `problem` is the one that ended the reading. The last piece
    // is cut to what is left: 12 bytes in pieces of 5 go in as 5, 5 and 2.
    for (size_t at = 0; at < body.size() && read.fed; at += piece)
        read.fed = reader.feed(body.data() + at, std::min(piece, body.size() - at));
    read.finished = reader.finished();
    read.problem = reader.problem();
    return read;
}

std::string part(const std::string& head, const std::string& content)
{
    // The line break after the content belongs to the delimiter that follows, not to the content.
    return "--" + kBoundary + "\r\n" + head + "\r\n\r\n" + content + "\r\n";
}

// Has to stay below kBoundary: constants in one file are initialised in the order they are
// defined.
const std::string kClosing = "--" + kBoundary + "--\r\n";

TEST(MultipartReaderTest, PartsAndTheirContentsComeOutTheSameHoweverTheBodyIsCut)
{
    // The file holds what looks like a delimiter but is not one, and ends in a line break.
    const std::string file = "JPEG\r\n--" + kBoundary.substr(0, 10) + "\r\n-" + std::string(3000, 'x') + "\r\n";
    const std::string fieldPart = part("Content-Disposition: form-data; name=\"site\"", "lenspool");
    const std::string body = "a preamble\r\n" + fieldPart
        + part("content-disposition: form-data; name=\"photo\"; filename=\"\\My Documents\\a;b.jpg\"\r\nContent-Type: image/jpeg", file)
        + kClosing + "an epilogue";
    // Finds the content and not the head, where "image/jpeg" is in small letters.
    const size_t fileStart = body.find("JPEG");
    // Pieces of one byte split every delimiter and head at each possible place; the last size
    // gives the whole body at once.
    for (size_t piece : { size_t(1), size_t(2), size_t(7), size_t(37), size_t(4096), body.size() }) {
        SCOPED_TRACE(piece);
        Read read = readInPieces(body, piece);
        EXPECT_TRUE(read.fed) << read.problem;
        EXPECT_TRUE(read.finished);
        ASSERT_EQ(read.parts.size(), 2u);
        EXPECT_EQ(read.parts[0].name, "site");
        EXPECT_EQ(read.parts[0].fileName, "");
        EXPECT_EQ(read.contents[0], "lenspool");
        EXPECT_EQ(read.parts[1].name, "photo");
        EXPECT_EQ(read.parts[1].fileName, "\\My Documents\\a;b.jpg") << "backslashes are no escapes, a quoted ';' no separator";
        EXPECT_EQ(read.parts[1].contentType, "image/jpeg");
        EXPECT_TRUE(read.contents[1] == file);
        ASSERT_EQ(read.starts.size(), 2u);
        // The start is counted from the beginning of the whole body, preamble included, and not
        // from the piece that was being fed.
        EXPECT_EQ(read.starts[1], int64_t(fileStart));
    }
    // What a handset's body declares tells the last part's size before it arrives.
    MultipartReader reader(kBoundary, { [](const MultipartPart&) { return true; }, [](const char*, size_t) { return true; } });
    // closingLength() has to include the line break before the closing delimiter: 2 bytes for it
    // and 38 for kClosing, 40 in all. What remains between fileStart and those 40 bytes is the
    // file.
    EXPECT_EQ(int64_t(body.size() - std::string("an epilogue").size()) - int64_t(fileStart) - int64_t(reader.closingLength()), int64_t(file.size()));
}

TEST(MultipartReaderTest, MalformedBodiesSayWhatIsWrong)
{
    struct Case {
        const char* name;
        std::string body;
        const char* problem; // "" when the body is good but not whole
    };
    // The first two bodies just stop early, which is no error while more could come. The others
    // are refused as soon as the fault is seen; the 100 blanks never reach a line end, so the
    // limit must act without one.
    const std::vector<Case> cases {
        { "no closing delimiter", part("Content-Disposition: form-data; name=\"a\"", "1"), "" },
        { "cut inside a part", "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhalf", "" },
        { "junk after a delimiter", "--" + kBoundary + "xx\r\n", "not followed by a line break" },
        { "a head line without a colon", part("Content-Disposition form-data", "1") + kClosing, "no header" },
        { "not form data", part("Content-Disposition: attachment; name=\"a\"", "1") + kClosing, "not form data" },
        { "no name", part("Content-Disposition: form-data; filename=\"x\"", "1") + kClosing, "no form-data name" },
        { "an empty head", "--" + kBoundary + "\r\n\r\n1\r\n" + kClosing, "no form-data name" },
        { "a head too long", part("Content-Disposition: form-data; name=\"" + std::string(9000, 'n') + "\"", "1") + kClosing, "too long" },
        { "endless blanks", "--" + kBoundary + std::string(100, ' '), "too many blanks" },
        { "many blanks, then text", "--" + kBoundary + std::string(80, ' ') + "name\r\n", "too many blanks" },
    };
    for (const Case& malformed : cases) {
        SCOPED_TRACE(malformed.name);
        Read read = readInPieces(malformed.body, 5);
        EXPECT_FALSE(read.finished);
        if (*malformed.problem == '\0') {
            EXPECT_TRUE(read.fed) << read.problem;
        } else {
            EXPECT_FALSE(read.fed);
            // Only a fragment is looked for, so the rest of the message may change freely.
            EXPECT_NE(read.problem.find(malformed.problem), std::string::npos) << read.problem;
        }
    }
}

TEST(MultipartReaderTest, TheBoundaryComesFromTheContentType)
{
    struct Case {
        const char* contentType;
        std::optional<std::string> boundary;
    };
    // The type and the parameter name match in any case, and quotes are taken off while the blank
    // and ';' inside them stay. A missing or empty boundary, or another type, gives none.
    const std::vector<Case> cases {
        { "multipart/form-data; boundary=--MULTIPART-FORM-DATA-BOUNDARY--", kBoundary },
        { "Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b;c\"", "a b;c" },
        { "multipart/form-data", std::nullopt },
        { "multipart/mixed; boundary=x", std::nullopt },
        { "text/plain; boundary=x", std::nullopt },
        { "multipart/form-data; boundary=\"\"", std::nullopt },
        { "multipart/form-data; boundary=", std::nullopt },
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.contentType);
        EXPECT_EQ(MultipartReader::boundaryOf(given.contentType), given.boundary);
    }
    EXPECT_EQ(MultipartReader::boundaryOf("multipart/form-data; boundary=" + std::string(71, 'b')), std::nullopt) << "longer than 70";
}

TEST(MultipartReaderTest, AHandlerThatSaysStopEndsTheReading)
{
    const std::string body = part("Content-Disposition: form-data; name=\"a\"", "1") + part("Content-Disposition: form-data; name=\"b\"", "2")
        + kClosing;
    int parts = 0;
    // Returns true for the first part (1 < 2) and false for the second (2 < 2), so the stop comes
    // in the middle of a single feed().
    MultipartReader reader(kBoundary, { [&](const MultipartPart&) { return ++parts < 2; }, [](const char*, size_t) { return true; } });
    EXPECT_FALSE(reader.feed(body.data(), body.size()));
    EXPECT_EQ(parts, 2);
    // An empty problem is how a caller tells a handler's stop from a bad body, as feed() returns
    // false for both.
    EXPECT_EQ(reader.problem(), "") << "a stop is not a malformed body";
    // The stop is lasting: later bytes are refused too.
    EXPECT_FALSE(reader.feed("more", 4));
}

} // namespace
