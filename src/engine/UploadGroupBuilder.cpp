/*
 * Turns one site's capabilities into the rules for an upload group and then into the group's
 * records. The constructor keeps the photo, video and blog codes in members, while the text rows
 * are looked up in the site's capability list on each call, so the site must outlive the builder.
 * A caller sorts files with kindOfFile(), runs validate() until it gives an empty text, and then
 * passes the same input to build() with one key for the whole group.
 */
#include "engine/UploadGroupBuilder.h"

#include "platform/locale/WallClock.h"

namespace {

const char16_t* missingText(CapabilityKind kind)
{
    switch (kind) {
    case CapabilityKind::Title:
        return u"No Title ";
    case CapabilityKind::Content:
        return u"No Content";
    case CapabilityKind::Tag:
        return u"No Tag";
    case CapabilityKind::Album:
        return u"No Album";
    case CapabilityKind::Photo:
        return u"No Photo";
    case CapabilityKind::Video:
        return u"No Video";
    case CapabilityKind::Blog:
    case CapabilityKind::Privacy:
        break;
    }
    return u"";
}

// Photo, video and blog are left out because the constructor's members answer for them, so
// offers() is false for these three whatever the site says.
bool isRowKind(CapabilityKind kind)
{
    return kind == CapabilityKind::Title || kind == CapabilityKind::Content || kind == CapabilityKind::Tag
        || kind == CapabilityKind::Album || kind == CapabilityKind::Privacy;
}

} // namespace

UploadGroupBuilder::UploadGroupBuilder(const SiteInfo& site)
    : m_site(site)
{
    // With repeated photo or video entries the last one wins, unlike offered(), which takes the
    // first that is not "F".
    for (const auto& capability : site.capabilities) {
        if (capability.kind == CapabilityKind::Photo)
            m_photoRequired = capability.required;
        else if (capability.kind == CapabilityKind::Video)
            m_videoRequired = capability.required;
        else if (capability.kind == CapabilityKind::Blog && capability.required != kLetterF) {
            m_blogSite = true;
            // Draft is on for any code but "F", and only a blog entry that is itself not "F" gets
            // this far.
            m_draft = capability.draft != kLetterF;
        }
    }
}

// The result points into the site's own list, which validate() relies on when it compares
// addresses.
const SiteCapability* UploadGroupBuilder::offered(CapabilityKind kind) const
{
    for (const auto& capability : m_site.capabilities) {
        if (capability.kind == kind && isRowKind(kind) && capability.required != kLetterF)
            return &capability;
    }
    return nullptr;
}

bool UploadGroupBuilder::offers(CapabilityKind kind) const
{
    return offered(kind) != nullptr;
}

int32_t UploadGroupBuilder::maxLength(CapabilityKind kind) const
{
    const SiteCapability* capability = offered(kind);
    // 0 also stands for a row that is not offered; offers() tells that case apart.
    return capability ? capability->maxLength : 0;
}

bool UploadGroupBuilder::takesPictures() const
{
    return m_photoRequired != kLetterF;
}

bool UploadGroupBuilder::takesClips() const
{
    // A missing video capability (code 0) counts as taking clips only if pictures are refused:
    // photo "F" without a video entry gives true, photo "T" without one gives false.
    return m_videoRequired != kLetterF && (m_videoRequired != 0 || !takesPictures());
}

namespace {

// The pictures of today's phones and of the web beside the handset's own JPEG and BMP; each
// is decoded by its content, whatever its name says.
constexpr const char16_t* kPictureExtensions[] = { u".jpg", u".jpeg", u".heic", u".heif", u".avif", u".png", u".webp",
    u".gif", u".bmp" };
constexpr const char16_t* kClipExtensions[] = { u".avi", u".3gp", u".mp4" };

template<size_t N>
bool endsWithOneOf(const WString& path, const char16_t* const (&extensions)[N])
{
    for (const char16_t* extension : extensions) {
        WString ending(extension);
        // The strict comparison keeps the substr() start above zero, so a path that is nothing but
        // ".jpg" does not match.
        if (path.length() > ending.length() && path.substr(path.length() - ending.length()).equalsNoCase(ending))
            return true;
    }
    return false;
}

template<size_t N>
void addPatterns(UploadGroupBuilder::PickerFilter& filter, const char16_t* const (&extensions)[N])
{
    for (const char16_t* extension : extensions) {
        // Judged by the filter and not by the loop position, so a second call continues the list:
        // after the pictures, clips go on as "*.bmp;*.avi".
        bool first = filter.patterns.empty();
        filter.name += WString(first ? u"*" : u",*") + extension;
        filter.patterns += WString(first ? u"*" : u";*") + extension;
    }
}

} // namespace

std::optional<FileKind> UploadGroupBuilder::kindOfFile(const WString& path) const
{
    const std::optional<FileKind> kind = kindByName(path);
    if ((kind == FileKind::Picture && takesPictures()) || (kind == FileKind::Clip && takesClips()))
        return kind;
    return std::nullopt;
}

std::optional<FileKind> UploadGroupBuilder::kindByName(const WString& path)
{
    if (endsWithOneOf(path, kPictureExtensions))
        return FileKind::Picture;
    if (endsWithOneOf(path, kClipExtensions))
        return FileKind::Clip;
    return std::nullopt;
}

WString UploadGroupBuilder::extensionList(FileKind kind)
{
    auto listOf = [](const auto& extensions) {
        WString list;
        for (const char16_t* extension : extensions)
            list += WString(list.empty() ? u"*" : u", *") + extension;
        return list;
    };
    return kind == FileKind::Picture ? listOf(kPictureExtensions) : listOf(kClipExtensions);
}

UploadGroupBuilder::PickerFilter UploadGroupBuilder::pickerFilter() const
{
    PickerFilter filter;
    if (takesPictures())
        addPatterns(filter, kPictureExtensions);
    if (takesClips())
        addPatterns(filter, kClipExtensions);
    filter.name = u"(" + filter.name + u")";
    filter.startFolder = takesPictures() ? FileKind::Picture : FileKind::Clip;
    return filter;
}

WString UploadGroupBuilder::albumListType() const
{
    // Pictures take precedence: a site whose photo and video codes are both "T" gives "P", and "B"
    // is left for one that refuses both.
    if (m_photoRequired == kLetterF && m_videoRequired == kLetterF)
        return u"B";
    return m_photoRequired == kLetterF ? u"V" : u"P";
}

WString UploadGroupBuilder::missingMessage(CapabilityKind kind)
{
    return WString::format(u"%s\nPlease input data.", missingText(kind));
}

WString UploadGroupBuilder::validate(const GroupInput& input) const
{
    auto missing = missingMessage;
    for (const auto& capability : m_site.capabilities) {
        // Only the entry that offered() picks decides: with a title "T" followed by a title "M",
        // the second is skipped and the title stays optional.
        if (!isRowKind(capability.kind) || capability.required != kLetterM || offered(capability.kind) != &capability)
            continue;
        // An album is judged by its id; a name alone does not satisfy a required album.
        const WString* value = capability.kind == CapabilityKind::Title ? &input.title
            : capability.kind == CapabilityKind::Content                ? &input.content
            : capability.kind == CapabilityKind::Tag                    ? &input.tags
            : capability.kind == CapabilityKind::Album                  ? &input.albumId
                                                                        : &input.privacy;
        if (value->empty())
            return missing(capability.kind);
    }
    auto hasFile = [&](FileKind kind) {
        for (const auto& file : input.files) {
            if (file.kind == kind)
                return true;
        }
        return false;
    };
    if (m_photoRequired == kLetterM && !hasFile(FileKind::Picture))
        return missing(CapabilityKind::Photo);
    if (m_videoRequired == kLetterM && !hasFile(FileKind::Clip))
        return missing(CapabilityKind::Video);
    // Even a site that requires neither kind needs one file.
    if (input.files.empty())
        return missing(takesPictures() ? CapabilityKind::Photo : CapabilityKind::Video);
    if (input.files.size() > kMaxFiles)
        return tooManyFilesMessage(input.files.size());
    return {};
}

// The count must be above kMaxFiles, or the unsigned subtraction wraps; 130 files give "Please
// remove 2".
WString UploadGroupBuilder::tooManyFilesMessage(size_t count)
{
    return WString::format(u"An upload holds at most %u files.\nPlease remove %u.", unsigned(kMaxFiles), unsigned(count - kMaxFiles));
}

std::vector<UploadRecord> UploadGroupBuilder::build(const GroupInput& input, const WString& groupKey) const
{
    // Text typed into a row the site does not offer is blanked here, since validate() does not
    // reject it.
    auto ifOffered = [&](CapabilityKind kind, const WString& value) { return offers(kind) ? value : WString(); };
    WString groupCnt = WString::format(u"%d", int(input.files.size()));
    std::vector<UploadRecord> records;
    for (size_t i = 0; i < input.files.size(); ++i) {
        const GroupFile& file = input.files[i];
        bool picture = file.kind == FileKind::Picture;
        UploadRecord record;
        // Just one of the two paths is filled, and UploadJob and UploadRunner find the file by
        // which one is empty. Number and count are formatted alike because UploadJob::run()
        // compares them as text to spot the last file: of three files, the one with "3" and "3". A
        // blog site's "B" replaces the letter of the file's kind.
        record.setFields(m_site.id, {}, ifOffered(CapabilityKind::Album, input.albumId),
            ifOffered(CapabilityKind::Album, input.albumName), picture ? file.path : WString(), picture ? WString() : file.path,
            ifOffered(CapabilityKind::Title, input.title), ifOffered(CapabilityKind::Content, input.content),
            ifOffered(CapabilityKind::Tag, input.tags), groupKey, groupCnt, WString::format(u"%d", int(i + 1)),
            m_blogSite ? u"B" : picture ? u"P" : u"V", m_draft ? u"true" : u"false",
            offers(CapabilityKind::Privacy) ? input.privacy : WString(u"false"));
        records.push_back(std::move(record));
    }
    return records;
}

WString UploadGroupBuilder::groupKeyNow()
{
    // The clock is read once so that all parts belong to the same moment. Zero padding keeps the
    // key at 14 digits, with hour 9 written as "09"; two calls within one second give the same
    // key.
    const LocalTime now = wallclock::localNow();
    return WString::format(u"%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute, now.second);
}
