/*
 * Turns one catalogue element into a typed description of an input field. The element's name picks
 * the kind; the kind then decides which further attributes are looked at, and the other members
 * keep the defaults of the struct. An unknown name yields nothing, so a caller can offer every
 * child node and keep what comes back.
 */
#include "data/SiteCapability.h"

#include "data/XmlDocument.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace {

std::optional<CapabilityKind> kindFromName(const WString& name)
{
    static const std::array<std::pair<const char16_t*, CapabilityKind>, 8> kNames { {
        { u"title", CapabilityKind::Title },
        { u"content", CapabilityKind::Content },
        { u"tag", CapabilityKind::Tag },
        { u"blog", CapabilityKind::Blog },
        { u"album", CapabilityKind::Album },
        { u"photo", CapabilityKind::Photo },
        { u"video", CapabilityKind::Video },
        { u"privacy", CapabilityKind::Privacy },
    } };
    // Element names match in any case, unlike the letters read by letterCode.
    for (const auto& [text, kind] : kNames) {
        if (name.equalsNoCase(text))
            return kind;
    }
    return std::nullopt;
}

std::optional<int32_t> letterCode(const WString& text)
{
    if (text == u"F")
        return kLetterF;
    if (text == u"M")
        return kLetterM;
    if (text == u"T")
        return kLetterT;
    return std::nullopt;
}

int32_t toInt32(int64_t value)
{
    // Clamped before narrowing: 5000000000 becomes 2147483647 instead of wrapping to 705032704.
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

std::optional<SiteCapability> SiteCapability::fromElement(const XmlNode& element)
{
    if (!element.isElement())
        return std::nullopt;
    auto kind = kindFromName(XmlDocument::nodeName(element));
    if (!kind)
        return std::nullopt;

    SiteCapability capability;
    capability.kind = *kind;
    // An unrecognised letter becomes 4 here, whereas draft below keeps its default of 1.
    capability.required = letterCode(XmlDocument::attributeValue(element, u"required")).value_or(kLetterOther);
    // A privacy field keeps length 0 whatever its element says.
    if (*kind != CapabilityKind::Privacy)
        capability.maxLength = toInt32(XmlDocument::attributeValue(element, u"maxlenth").toInt());
    if (*kind == CapabilityKind::Blog) {
        if (auto draft = letterCode(XmlDocument::attributeValue(element, u"draft")))
            capability.draft = *draft;
    }
    if (*kind == CapabilityKind::Album) {
        WString type = XmlDocument::attributeValue(element, u"type");
        capability.albumType = type == u"V" ? kAlbumTypeVideo : type == u"P" ? kAlbumTypePhoto : kAlbumTypeOther;
        capability.generatable = XmlDocument::attributeValue(element, u"generatable") == u"T";
    }
    return capability;
}
