#include "relay/Thumbnails.h"

#include "platform/base/Files.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/JpegCodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr int kMaxWidth = 220;
constexpr int kMaxHeight = 165;
// Pixels one decode may hold (4 bytes each). A JPEG is decoded at an eighth of its sides.
constexpr int64_t kMaxDecodedPixels = 16'000'000;
// A progressive JPEG keeps every coefficient of the whole picture while it is decoded (two
// bytes per sample, up to three samples a pixel): about 70 MB at this size. The decoder also
// gives up on a picture of more than 500 scans, which bounds the time one decode takes.
constexpr int64_t kMaxProgressivePixels = 12'000'000;
constexpr int64_t kMaxPictureBytes = 64ll * 1024 * 1024;

// A framed landscape, drawn where a thumbnail is missing.
const std::string kIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"220\" height=\"165\" viewBox=\"0 0 220 165\">"
    "<rect x=\"60\" y=\"37\" width=\"100\" height=\"90\" rx=\"6\" fill=\"#e8e8e8\" stroke=\"#999\" stroke-width=\"4\"/>"
    "<circle cx=\"88\" cy=\"66\" r=\"10\" fill=\"#bbb\"/>"
    "<path d=\"M66 120 L96 86 L116 106 L130 92 L154 120 Z\" fill=\"#aaa\"/></svg>";

uint32_t bigEndian(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

uint32_t littleEndian(const unsigned char* bytes, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// The pixel count the header of a PNG, GIF or BMP declares, read before it is decoded
// whole; 0 for other files.
int64_t declaredPixels(const fs::path& picture)
{
    unsigned char head[26] = {};
    std::ifstream in(picture, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    if (in.gcount() < std::streamsize(sizeof head))
        return 0;
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        return int64_t(bigEndian(head + 16)) * bigEndian(head + 20);
    if (std::memcmp(head, "GIF8", 4) == 0)
        return int64_t(littleEndian(head + 6, 2)) * littleEndian(head + 8, 2);
    if (head[0] == 'B' && head[1] == 'M') {
        if (littleEndian(head + 14, 4) == 12)
            return int64_t(littleEndian(head + 18, 2)) * littleEndian(head + 20, 2);
        int64_t width = int32_t(littleEndian(head + 18, 4)), height = int32_t(littleEndian(head + 22, 4));
        return std::abs(width) * std::abs(height);
    }
    return 0;
}

} // namespace

Thumbnails::Thumbnails(fs::path folder) : m_folder(std::move(folder)), m_maker([this] { makeQueued(); }) {}

Thumbnails::~Thumbnails()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_maker.join();
}

fs::path Thumbnails::thumbnailPath(const fs::path& picture) const
{
    return m_folder / (picture.stem().string() + ".jpg");
}

void Thumbnails::prepare(const fs::path& picture)
{
    const std::string key = picture.filename().string();
    {
        std::lock_guard guard(m_lock);
        if (m_waiting.count(key) || m_failed.count(key))
            return;
        m_waiting.insert(key);
        m_queue.push_back(picture);
    }
    m_changed.notify_all();
}

std::optional<fs::path> Thumbnails::ready(const fs::path& picture)
{
    const fs::path thumbnail = thumbnailPath(picture);
    std::error_code error;
    if (fs::exists(thumbnail, error))
        return thumbnail;
    prepare(picture);
    return std::nullopt;
}

// One thread makes every thumbnail: a picture that is slow to decode holds up only the
// thumbnails after it, and only one decode's memory is in use at a time.
void Thumbnails::makeQueued()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        fs::path picture = std::move(m_queue.front());
        m_queue.pop_front();
        const std::string key = picture.filename().string();
        guard.unlock();
        const fs::path thumbnail = thumbnailPath(picture);
        std::error_code error;
        Status made = fs::exists(thumbnail, error) ? Status {} : make(picture, thumbnail);
        if (!made)
            std::fprintf(stderr, "pictapost-relay: no thumbnail for %s: %s\n", key.c_str(), made.error().c_str());
        guard.lock();
        m_waiting.erase(key);
        if (!made)
            m_failed[key] = made.error();
    }
}

Status Thumbnails::make(const fs::path& picture, const fs::path& thumbnail)
{
    std::error_code error;
    fs::create_directories(m_folder, error);
    if (int64_t bytes = int64_t(fs::file_size(picture, error)); error || bytes > kMaxPictureBytes)
        return Error { "the picture is too large or unreadable for a thumbnail" };
    if (declaredPixels(picture) > kMaxDecodedPixels)
        return Error { "the picture has too many pixels for a thumbnail" };
    auto bytes = readFile(picture, uint64_t(kMaxPictureBytes));
    if (!bytes)
        return Error { bytes.error() };
    if (looksLikeJpeg(*bytes)) {
        auto header = readJpegHeader(*bytes);
        if (!header)
            return Error { header.error() };
        if (header->progressive && int64_t(header->width) * header->height > kMaxProgressivePixels)
            return Error { "the progressive picture has too many pixels for a thumbnail" };
    }
    auto image = Image::fromBytes(std::move(bytes.value()));
    if (!image)
        return Error { image.error() };
    int64_t pixels = int64_t(image->width()) * image->height();
    if (image->format() == ImageFormat::Jpeg ? pixels / 64 > kMaxDecodedPixels : pixels > kMaxDecodedPixels)
        return Error { "the picture has too many pixels for a thumbnail" };
    auto small = image->thumbnail(kMaxWidth, kMaxHeight);
    if (!small)
        return Error { small.error() };
    return writeJpegFile(*small, thumbnail, image->iccProfile());
}

const std::string& Thumbnails::icon()
{
    return kIcon;
}

void Thumbnails::removeAllBut(const std::set<std::string>& storedNames, fs::file_time_type before)
{
    std::set<std::string> kept;
    for (const std::string& name : storedNames)
        kept.insert(fs::path(name).stem().string() + ".jpg");
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder, error)) {
        if (!kept.count(entry.path().filename().string()) && entry.last_write_time(error) < before)
            fs::remove(entry.path(), error);
    }
}
