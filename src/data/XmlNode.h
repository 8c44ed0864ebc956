#pragma once

// A counted reference to one node of a loaded XML document: an element, an attribute, a
// text or a CDATA node. A node keeps its document alive, so it stays valid after the
// XmlDocument that produced it loads another document or is destroyed. A default-made
// node is the null node: every reader on it gives empty text and empty lists.

#include "platform/base/WString.h"

#include <memory>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
struct xml_node_struct;
struct xml_attribute_struct;
}

class XmlNode;
using XmlNodeList = std::vector<XmlNode>;

class XmlNode {
public:
    XmlNode() = default;

    bool isNull() const { return !m_node && !m_attribute; }
    explicit operator bool() const { return !isNull(); }

    // Element or attribute name; "#text" for a text node, "#cdata-section" for CDATA.
    WString name() const;
    // The text of this node and of all its descendants, joined in document order.
    WString text() const;
    // An attribute's value, a text or CDATA node's content; empty for an element.
    WString value() const;

    bool isElement() const;

    // In document order. Attributes have neither children nor attributes.
    XmlNodeList childNodes() const;
    XmlNodeList attributes() const;

    // Paths are element names separated by "/", relative to this node ("title",
    // "uploads/upload"); names compare exactly. The first match, or the null node.
    XmlNode selectSingleNode(std::u16string_view path) const;
    // Every match, in document order.
    XmlNodeList selectNodes(std::u16string_view path) const;

private:
    friend class XmlDocument;
    XmlNode(std::shared_ptr<const pugi::xml_document> document, pugi::xml_node_struct* node,
        pugi::xml_attribute_struct* attribute = nullptr);
    XmlNodeList select(std::u16string_view path, bool firstOnly) const;

    std::shared_ptr<const pugi::xml_document> m_document;
    pugi::xml_node_struct* m_node = nullptr;
    pugi::xml_attribute_struct* m_attribute = nullptr;
};
