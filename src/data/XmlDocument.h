#pragma once

// Base of every XML reader and XML-backed store. Loading is strict: a document that is not
// well-formed (two root elements, an undefined entity, a broken tag, bytes that are not
// text in the document's encoding) fails to load, and so does one of more than 250,000 tags
// or attributes, or nested more than 1,000 deep: its cost is bounded whoever wrote it. Missing nodes never fail a read: the node
// readers give empty text.
//
// Answer readers override parse() and call parseSource(); stores call loadDocument() and
// query the held document with valueAt() or the select operations.

#include "data/XmlNode.h"
#include "platform/base/WString.h"

#include <cstdint>
#include <memory>
#include <string_view>

enum class XmlSource {
    Text, // the source is the XML text itself
    File, // the source is a file path
};

class XmlDocument {
public:
    XmlDocument();
    virtual ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;

    // Releases any held document and holds the newly loaded one. True only when the source
    // loaded as well-formed XML; after false, no query on the held document finds anything.
    bool loadDocument(const WString& source, XmlSource kind);

    // Reads a whole document through parse(): result is reset to 0, the source loads into
    // a temporary document (never the held one) and parse() runs on its root element.
    // Gives result afterwards: 1 when a derived parse() finished, 0 on any failure and for
    // a class that does not replace parse().
    int32_t parseSource(const WString& source, XmlSource kind);

    int32_t result() const { return m_result; }

    // Queries on the held document; null or empty when none is held.
    XmlNode documentElement() const;
    XmlNode selectSingleNode(std::u16string_view path) const;
    XmlNodeList selectNodes(std::u16string_view path) const;
    // The first node at path: its attributeValue() for attributeName when one is given,
    // else its nodeText(). Empty when no document is held or nothing is at path.
    WString valueAt(std::u16string_view path, std::u16string_view attributeName = {}) const;

    // Node readers shared by every reader; each gives "" when there is nothing to give.
    static WString nodeName(const XmlNode& node);
    static WString nodeText(const XmlNode& node);
    // The first attribute whose name equals name ignoring case and whose value is not
    // empty: an empty attribute reads as a missing one.
    static WString attributeValue(const XmlNode& node, std::u16string_view name);
    // The element's whole text when it has a direct text or CDATA child, else "" (an
    // element holding only child elements gives "").
    static WString elementContent(const XmlNode& element);
    // nodeText() as a signed decimal: leading white space skipped, a sign accepted, stops
    // at the first non-digit, 0 when no digit comes first.
    static int64_t nodeNumber(const XmlNode& node);

protected:
    // The base parse() calls visitNode() and then parse() for every child, depth + 1.
    // Derived readers replace it and set m_result to 1 when they finish.
    virtual void parse(const XmlNode& node, int depth);
    virtual void visitNode(const XmlNode& node, int depth);

    int32_t m_result = 0;

private:
    std::shared_ptr<const pugi::xml_document> m_document;
};
