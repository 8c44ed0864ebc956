/*
 * Checks how form fields turn into a query string, a form body and a streamed multipart body, and
 * how a file's content type is found. The streamed body announces its size up front and is then
 * read in chunks, with text parts first and then one file. The tests compare those bytes with a
 * body written out by hand and look at what happens when the file changes meanwhile.
 */
#include "protocol/MultipartBody.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A read of 0 bytes ends the loop both at the end of the body and when the file runs short, so
// callers ask finished() to tell the two apart.
std::string readAll(StreamedBody& body, size_t chunk)
{
    std::string out;
    std::vector<char> buffer(chunk);
    while (size_t got = body.read(buffer.data(), buffer.size()))
        out.append(buffer.data(), got);
    return out;
}

TEST(MultipartBodyTest, QueryStringEncodesTextFieldsAndSkipsFiles)
{
    struct Case {
        std::vector<FormField> fields;
        WString expected;
    };
    // The question mark depends on whether there are fields at all, not on whether any of them is
    // text: a lone file gives "/p?" and no fields give "/p".
    const Case cases[] = {
        { {}, u"/p" },
        { { { u"site", u"a", false }, { u"title", u"b c&d", false } }, u"/p?site=a&title=b+c%26d" },
        { { { u"photo", u"/x.jpg", true } }, u"/p?" },
        { { { u"a", u"-._*~+=/", false }, { u"photo", u"/x.jpg", true }, { u"b", "ü€"_w, false } }, u"/p?a=-._*%7E%2B%3D%2F&b=%C3%BC%E2%82%AC" },
    };
    for (const Case& c : cases) {
        MultipartBody body;
        for (const FormField& field : c.fields)
            body.add(field.name, field.value, field.isFile);
        EXPECT_EQ(body.queryString(u"/p").toUtf8(), c.expected.toUtf8());
        std::string query = c.expected.toUtf8();
        size_t mark = query.find('?');
        EXPECT_EQ(body.formBody(), mark == std::string::npos ? "" : query.substr(mark + 1)) << "the form body is the query without its prefix";
    }
}

TEST(MultipartBodyTest, ContentTypeComesFromTheMimeDatabaseIgnoringCase)
{
    struct Case {
        WString path;
        WString expected;
    };
    // The dot in "/pics.d/noext" belongs to the folder and must not be read as an extension.
    // Unknown, missing and empty extensions fall back to the general type.
    const Case cases[] = {
        { u"/pics/a.jpg", u"image/jpeg" },
        { u"/pics/a.JPG", u"image/jpeg" },
        { u"/pics/clip.mp4", u"video/mp4" },
        { u"/pics/a.nosuchextension", u"application/octet-stream" },
        { u"/pics.d/noext", u"application/octet-stream" },
        { u"noext", u"application/octet-stream" },
        { u"trailing.", u"application/octet-stream" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MultipartBody::contentTypeFor(c.path).toUtf8(), c.expected.toUtf8()) << c.path.toUtf8();
}

TEST(MultipartBodyTest, StreamedBodyPutsTextFirstAndOnlyTheFirstFile)
{
    fs::path folder = fs::temp_directory_path() / ("pictapost-mp-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string photoPath = (folder / "a.png").string();
    // The explicit length of 8 keeps the zero byte and what follows it; without it the text would
    // end after "PNG".
    std::ofstream(photoPath, std::ios::binary) << std::string("PNG\0data", 8);
    std::ofstream((folder / "b.mp4").string(), std::ios::binary) << "video";

    MultipartBody body;
    body.add(u"site", u"s", false);
    body.add(u"photo", WString::fromUtf8(photoPath), true);
    body.add(u"video", WString::fromUtf8((folder / "b.mp4").string()), true);
    body.add(u"title", "日本"_w, false);
    auto streamed = body.streamedBody();
    ASSERT_TRUE(streamed.ok()) << streamed.error();
    const std::string line = "----MULTIPART-FORM-DATA-BOUNDARY--";
    std::string expected = line + "\r\nContent-Disposition: form-data; name=\"site\"\r\n\r\ns\r\n"
        + line + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n\xe6\x97\xa5\xe6\x9c\xac\r\n"
        + line + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" + photoPath + "\"\r\nContent-Type: image/png\r\n\r\n"
        + std::string("PNG\0data", 8) + "\r\n" + line + "--\r\n";
    EXPECT_EQ(streamed->size(), expected.size());
    // Chunks of 3 bytes make reads start and stop inside the head, the file and the tail, so a
    // mistake at the joins would show.
    EXPECT_EQ(readAll(*streamed, 3), expected);
    EXPECT_TRUE(streamed->finished());

    // An empty file is sent with no content at all.
    std::ofstream(photoPath, std::ios::trunc);
    // The same fields can be streamed again, and the file is looked at anew: the second body
    // reflects its new, empty state.
    auto empty = body.streamedBody();
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(readAll(*empty, 2048), empty->head() + empty->tail());
    fs::remove_all(folder);
}

TEST(MultipartBodyTest, FileThatShrinksWhileSendingEndsTheBodyEarly)
{
    fs::path path = fs::temp_directory_path() / ("pictapost-shrink-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << std::string(10000, 'a');
    MultipartBody body;
    body.add(u"photo", WString::fromUtf8(path.string()), true);
    auto streamed = body.streamedBody();
    ASSERT_TRUE(streamed.ok());
    // The size was fixed when the stream was made, with 10000 file bytes. With 100 left, the body
    // can no longer reach it, and the reads must stop instead of looping or padding.
    fs::resize_file(path, 100);
    std::string sent = readAll(*streamed, 2048);
    EXPECT_FALSE(streamed->finished()) << "the announced size can no longer be met";
    EXPECT_LT(sent.size(), streamed->size());
    fs::remove(path);
}

} // namespace
