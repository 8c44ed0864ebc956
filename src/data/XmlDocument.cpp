#include "data/XmlDocument.h"

#include "platform/base/Files.h"

#include <pugixml.hpp>

#include <filesystem>
#include <set>
#include <string>

namespace {

// Readers walk documents recursively; anything deeper is refused rather than risk the stack.
constexpr int kMaxDepth = 1000;

// Every element, attribute and text run costs the parser some 40 to 64 bytes however short it
// is written ("<x/>" is four bytes), and the readers as much again. A document with more tags
// or attributes than this is refused before it is parsed, so that what it costs stays in
// proportion to what a real one holds: 2,000 sites with every field, or 30,000 albums.
constexpr size_t kMaxMarkup = 250000;

// '<' opens every element, closing tag, comment and CDATA section, '=' comes with every
// attribute: their counts bound what the parser would make.
bool withinMarkupLimit(std::string_view bytes)
{
    size_t tags = 0;
    size_t equals = 0;
    for (char c : bytes) {
        tags += c == '<';
        equals += c == '=';
    }
    return tags <= kMaxMarkup && equals <= kMaxMarkup;
}

constexpr char32_t kInvalid = 0xFFFFFFFF;

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Valid UTF-8 (it survives a round trip through the decoder unchanged) of characters XML
// allows. Surrogate pairs come out of the decoder whole, so unit checks suffice.
bool isValidText(std::string_view text)
{
    WString decoded = WString::fromUtf8(text);
    if (decoded.toUtf8() != text)
        return false;
    for (char16_t unit : decoded.units())
        if (!isXmlChar(unit) && !(unit >= 0xD800 && unit <= 0xDFFF))
            return false;
    return true;
}

void appendCodePoint(std::string& out, char32_t c)
{
    std::u16string units;
    if (c < 0x10000) {
        units += char16_t(c);
    } else {
        units += char16_t(0xD800 + ((c - 0x10000) >> 10));
        units += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    out += WString(std::move(units)).toUtf8();
}

// The reference after '&' at text[i] (i just past '&'); advances i past ';'.
char32_t decodeReference(std::string_view text, size_t& i)
{
    size_t end = text.find(';', i);
    if (end == std::string_view::npos)
        return kInvalid;
    std::string_view name = text.substr(i, end - i);
    i = end + 1;
    if (name == "lt")
        return '<';
    if (name == "gt")
        return '>';
    if (name == "amp")
        return '&';
    if (name == "apos")
        return '\'';
    if (name == "quot")
        return '"';
    if (name.size() < 2 || name[0] != '#')
        return kInvalid; // entities of a document type are not supported
    bool hex = name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8)
        return kInvalid;
    char32_t value = 0;
    for (char d : digits) {
        int digit;
        if (d >= '0' && d <= '9')
            digit = d - '0';
        else if (hex && d >= 'a' && d <= 'f')
            digit = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
            digit = d - 'A' + 10;
        else
            return kInvalid;
        value = value * (hex ? 16 : 10) + digit;
    }
    return isXmlChar(value) ? value : kInvalid;
}

enum class TextKind { Content, Attribute };

// Checks raw character data and expands its references into `decoded`. False when the text
// holds a bare '&', an unknown entity, a raw '<', "]]>" in content, or a character that
// XML does not allow.
bool decodeText(std::string_view raw, TextKind kind, std::string& decoded)
{
    if (!isValidText(raw) || raw.find('<') != std::string_view::npos)
        return false;
    if (kind == TextKind::Content && raw.find("]]>") != std::string_view::npos)
        return false;
    decoded.clear();
    for (size_t i = 0; i < raw.size();) {
        size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            decoded.append(raw.substr(i));
            break;
        }
        decoded.append(raw.substr(i, amp - i));
        i = amp + 1;
        char32_t c = decodeReference(raw, i);
        if (c == kInvalid)
            return false;
        appendCodePoint(decoded, c);
    }
    return true;
}

// One element's attributes: names valid and unique, values well-formed (and expanded).
bool checkAttributes(pugi::xml_node element, std::string& scratch)
{
    std::set<std::string_view> names;
    for (pugi::xml_attribute attribute : element.attributes()) {
        if (!isValidText(attribute.name()) || !names.insert(attribute.name()).second)
            return false;
        std::string_view value = attribute.value();
        if (!decodeText(value, TextKind::Attribute, scratch))
            return false;
        if (scratch != value)
            attribute.set_value(scratch.c_str());
    }
    return true;
}

// What pugixml lets through that a conforming parser refuses: more or less than one root
// element, text outside it, entity and character errors, duplicate attributes, too deep
// nesting. References are expanded here (pugixml is told to leave them) so that an unknown
// one can be told apart from an escaped ampersand.
bool checkWellFormed(pugi::xml_document& document)
{
    int roots = 0;
    for (pugi::xml_node top : document.children()) {
        if (top.type() == pugi::node_element)
            ++roots;
        else if (top.type() == pugi::node_pcdata || top.type() == pugi::node_cdata)
            return false;
    }
    if (roots != 1)
        return false;

    std::string scratch;
    int depth = 0;
    const pugi::xml_node root = document.document_element();
    pugi::xml_node node = root;
    while (true) {
        switch (node.type()) {
        case pugi::node_element:
            if (depth >= kMaxDepth || !isValidText(node.name()) || !checkAttributes(node, scratch))
                return false;
            break;
        case pugi::node_pcdata:
            if (!decodeText(node.value(), TextKind::Content, scratch))
                return false;
            if (scratch != node.value())
                node.set_value(scratch.c_str());
            break;
        case pugi::node_cdata:
            if (!isValidText(node.value()))
                return false;
            break;
        default:
            break;
        }
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node == root)
            return true;
        node = node.next_sibling();
    }
}

std::shared_ptr<const pugi::xml_document> loadStrict(std::string_view bytes, pugi::xml_encoding encoding)
{
    // Fragment mode keeps text outside the root as nodes, so the check can see it.
    constexpr unsigned kOptions = (pugi::parse_default | pugi::parse_fragment) & ~pugi::parse_escapes;
    if (!withinMarkupLimit(bytes))
        return nullptr;
    auto document = std::make_shared<pugi::xml_document>();
    if (!document->load_buffer(bytes.data(), bytes.size(), kOptions, encoding) || !checkWellFormed(*document))
        return nullptr;
    return document;
}

// Loads from a file (its encoding taken from its byte-order mark or declaration) or from
// text already decoded; null when it is missing, unreadable or not well-formed.
std::shared_ptr<const pugi::xml_document> loadSource(const WString& source, XmlSource kind)
{
    if (kind == XmlSource::Text)
        return loadStrict(source.toUtf8(), pugi::encoding_utf8);
    Result<std::string> bytes = readFile(toPath(source));
    if (!bytes)
        return nullptr;
    return loadStrict(bytes.value(), pugi::encoding_auto);
}

}

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

bool XmlDocument::loadDocument(const WString& source, XmlSource kind)
{
    m_document.reset();
    m_document = loadSource(source, kind);
    return m_document != nullptr;
}

int32_t XmlDocument::parseSource(const WString& source, XmlSource kind)
{
    m_result = 0;
    if (kind == XmlSource::File) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(toPath(source), error))
            return m_result;
    }
    std::shared_ptr<const pugi::xml_document> document = loadSource(source, kind);
    if (document)
        parse(XmlNode(document, document->document_element().internal_object()), 0);
    return m_result;
}

XmlNode XmlDocument::documentElement() const
{
    if (!m_document)
        return {};
    return XmlNode(m_document, m_document->document_element().internal_object());
}

XmlNode XmlDocument::selectSingleNode(std::u16string_view path) const
{
    if (!m_document)
        return {};
    return XmlNode(m_document, m_document->internal_object()).selectSingleNode(path);
}

XmlNodeList XmlDocument::selectNodes(std::u16string_view path) const
{
    if (!m_document)
        return {};
    return XmlNode(m_document, m_document->internal_object()).selectNodes(path);
}

WString XmlDocument::valueAt(std::u16string_view path, std::u16string_view attributeName) const
{
    XmlNode node = selectSingleNode(path);
    if (!node)
        return {};
    return attributeName.empty() ? nodeText(node) : attributeValue(node, attributeName);
}

WString XmlDocument::nodeName(const XmlNode& node) { return node.name(); }

WString XmlDocument::nodeText(const XmlNode& node) { return node.text(); }

WString XmlDocument::attributeValue(const XmlNode& node, std::u16string_view name)
{
    for (const XmlNode& attribute : node.attributes()) {
        if (!attribute.name().equalsNoCase(WString(name)))
            continue;
        WString value = attribute.value();
        if (!value.empty())
            return value;
    }
    return {};
}

WString XmlDocument::elementContent(const XmlNode& element)
{
    for (const XmlNode& child : element.childNodes()) {
        WString name = child.name();
        if (name == u"#text" || name == u"#cdata-section")
            return nodeText(element);
    }
    return {};
}

int64_t XmlDocument::nodeNumber(const XmlNode& node)
{
    WString text = nodeText(node);
    size_t start = 0;
    while (start < text.length() && (text[start] == u' ' || (text[start] >= u'\t' && text[start] <= u'\r')))
        ++start;
    return text.substr(start).toInt();
}

void XmlDocument::parse(const XmlNode& node, int depth)
{
    visitNode(node, depth);
    for (const XmlNode& child : node.childNodes())
        parse(child, depth + 1);
}

void XmlDocument::visitNode(const XmlNode&, int) { }
