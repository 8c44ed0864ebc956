/*
 * Wraps pugixml's raw node and attribute pointers as counted references and turns its UTF-8 text
 * into WString. Nodes handed out here copy the shared document pointer of the node they came from,
 * which keeps their raw pointers valid. Both path queries go through select(), which cuts the path
 * with splitPath() and descends one segment per level with collect().
 */
#include "data/XmlNode.h"

#include <pugixml.hpp>

#include <string>

namespace {

WString fromPugi(const char* utf8) { return WString::fromUtf8(utf8 ? utf8 : ""); }

bool isText(pugi::xml_node node) { return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata; }

// Empty segments are dropped: "/uploads//upload/" gives "uploads" and "upload", while "" and "/"
// give no segments, for which select() returns an empty list.
std::vector<std::string> splitPath(std::u16string_view path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find(u'/', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        if (end > start)
            segments.push_back(WString(path.substr(start, end - start)).toUtf8());
        start = end + 1;
    }
    return segments;
}

// Depth-first over the path segments (a handful), so the results come in document order.
void collect(pugi::xml_node context, const std::vector<std::string>& segments, size_t index, bool firstOnly,
    std::vector<pugi::xml_node>& out)
{
    // The context has matched the last segment. As select() refuses an empty path, the node a
    // query starts from is never a result itself.
    if (index == segments.size()) {
        out.push_back(context);
        return;
    }
    const char* name = segments[index].c_str();
    for (pugi::xml_node child = context.child(name); child; child = child.next_sibling(name)) {
        collect(child, segments, index + 1, firstOnly, out);
        // The search ends on a full match, not on a partial one: for "uploads/upload", a first
        // "uploads" without an "upload" child leaves out empty and the next "uploads" sibling is
        // tried.
        if (firstOnly && !out.empty())
            return;
    }
}

}

XmlNode::XmlNode(std::shared_ptr<const pugi::xml_document> document, pugi::xml_node_struct* node,
    pugi::xml_attribute_struct* attribute)
    : m_document(std::move(document))
    , m_node(node)
    , m_attribute(attribute)
{
}

WString XmlNode::name() const
{
    // An attribute reference also carries its owner element in m_node, so m_attribute must be
    // tested first or the element's name would be returned.
    if (m_attribute)
        return fromPugi(pugi::xml_attribute(m_attribute).name());
    pugi::xml_node node(m_node);
    switch (node.type()) {
    case pugi::node_pcdata:
        return u"#text";
    case pugi::node_cdata:
        return u"#cdata-section";
    case pugi::node_document:
        return u"#document";
    default:
        return fromPugi(node.name());
    }
}

WString XmlNode::text() const
{
    if (m_attribute || !m_node)
        return value();
    pugi::xml_node root(m_node);
    if (isText(root))
        return value();
    // Iterative pre-order walk: deep documents must not exhaust the stack.
    std::string joined;
    pugi::xml_node node = root.first_child();
    while (node) {
        if (isText(node))
            joined += node.value();
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbs until a sibling is left to visit. In <a><b>x</b>y</a>, read from a, the walk goes
        // b, x, back up to b, on to y, then up to a and ends. Testing for root first keeps it out
        // of root's own siblings.
        while (node != root && !node.next_sibling())
            node = node.parent();
        if (node == root)
            break;
        node = node.next_sibling();
    }
    return WString::fromUtf8(joined);
}

WString XmlNode::value() const
{
    if (m_attribute)
        return fromPugi(pugi::xml_attribute(m_attribute).value());
    pugi::xml_node node(m_node);
    return isText(node) ? fromPugi(node.value()) : WString();
}

bool XmlNode::isElement() const { return !m_attribute && pugi::xml_node(m_node).type() == pugi::node_element; }

XmlNodeList XmlNode::childNodes() const
{
    XmlNodeList children;
    // Without this return, an attribute would list the children of its owner element.
    if (m_attribute)
        return children;
    for (pugi::xml_node child : pugi::xml_node(m_node).children())
        children.push_back(XmlNode(m_document, child.internal_object()));
    return children;
}

XmlNodeList XmlNode::attributes() const
{
    XmlNodeList list;
    if (m_attribute)
        return list;
    pugi::xml_node node(m_node);
    for (pugi::xml_attribute attribute : node.attributes())
        list.push_back(XmlNode(m_document, m_node, attribute.internal_object()));
    return list;
}

XmlNodeList XmlNode::select(std::u16string_view path, bool firstOnly) const
{
    XmlNodeList list;
    std::vector<std::string> segments = splitPath(path);
    if (m_attribute || !m_node || segments.empty())
        return list;
    std::vector<pugi::xml_node> found;
    collect(pugi::xml_node(m_node), segments, 0, firstOnly, found);
    for (pugi::xml_node node : found)
        list.push_back(XmlNode(m_document, node.internal_object()));
    return list;
}

XmlNode XmlNode::selectSingleNode(std::u16string_view path) const
{
    XmlNodeList found = select(path, true);
    return found.empty() ? XmlNode() : found.front();
}

XmlNodeList XmlNode::selectNodes(std::u16string_view path) const { return select(path, false); }
