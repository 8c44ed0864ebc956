/*
 * These tests pin down what XmlDocument accepts, how it expands and decodes input, and what its
 * node readers and path queries return. Most cases load a document from text or from a file in a
 * temporary folder, then read it back through static readers such as nodeText or through
 * selectNodes and valueAt. A failed load leaves the document empty, so readers and queries answer
 * with null nodes and empty strings instead of old content. Two subclasses cover parseSource,
 * which reads a source of its own, calls parse on its root and returns m_result.
 */
#include "data/XmlDocument.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TextCase {
    // Given to the loader as UTF-8 text, so the escapes in these literals are bytes.
    const char* xml;
    // Printed when the check fails; it is the only label that tells one table row from another.
    const char* why;
};

// A reader that records what the walk hands it.
class RecordingReader : public XmlDocument {
public:
    // One entry for each visit, in walk order, written as depth, colon, name: a text node directly
    // under the root gives "1:#text".
    std::vector<std::string> visits;
    bool parsed = false;

protected:
    void visitNode(const XmlNode& node, int depth) override
    {
        visits.push_back(std::to_string(depth) + ":" + nodeName(node).toUtf8());
    }
};

// Replaces parse without calling the base version, so no walk takes place and visitNode is not
// reached. It shows that a result set inside parse is what parseSource returns.
class FinishingReader : public XmlDocument {
public:
    WString rootName;
    int calls = 0;

protected:
    void parse(const XmlNode& node, int) override
    {
        // Counted so that a test can prove parse was not entered at all, which a result of 0 alone
        // would not show.
        ++calls;
        rootName = nodeName(node);
        // The base parse leaves the result at 0; a reader has to set it to report that it found
        // what it wanted.
        m_result = 1;
    }
};

std::string text(const WString& w) { return w.toUtf8(); }

}

TEST(XmlDocumentLoad, AcceptsWellFormedDocuments)
{
    const TextCase cases[] = {
        { "<a/>", "a lone empty root" },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<a>x</a>\r\n", "declaration and line ends" },
        { "<!DOCTYPE a><a/>", "a document type without entities" },
        { "<a b='&lt;&#65;'>&amp;&quot;</a>", "predefined and character references" },
        { "<a><![CDATA[<&>]]></a>", "markup characters inside CDATA" },
        { "<a/><!-- trailing comment -->", "a comment after the root" },
        { "<a>]]</a>", "brackets that do not close a CDATA section" },
    };
    // A new document for each row, so a pass cannot come from content that an earlier row left
    // behind.
    for (const TextCase& c : cases) {
        XmlDocument document;
        EXPECT_TRUE(document.loadDocument(WString::fromUtf8(c.xml), XmlSource::Text)) << c.why;
    }
}

TEST(XmlDocumentLoad, RefusesDocumentsThatAreNotWellFormed)
{
    // The rows cover separate rules: a missing or second root, references that are undefined or
    // name forbidden characters, tag structure, and attribute syntax. An undefined entity such as
    // &nbsp; is refused, not dropped or kept as text.
    const TextCase cases[] = {
        { "", "empty text" },
        { "   \r\n", "only white space" },
        { "<?xml version=\"1.0\"?>", "no root element" },
        { "<a/><b/>", "two root elements" },
        { "<a>&foo;</a>", "an undefined entity" },
        { "<a>&amp</a>", "a reference without its semicolon" },
        { "<a>fish & chips</a>", "a bare ampersand" },
        { "<a b='&nbsp;'/>", "an undefined entity in an attribute" },
        { "<a>&#0;</a>", "a character reference to NUL" },
        { "<a>&#xD800;</a>", "a character reference to a surrogate" },
        { "<a>&#x110000;</a>", "a character reference beyond Unicode" },
        { "<a>", "an unclosed root" },
        { "<a><b></a>", "mismatched tags" },
        { "text<a/>", "text before the root" },
        { "<a/>text", "text after the root" },
        { "<a/><![CDATA[x]]>", "CDATA after the root" },
        { "<a x='1' x='2'/>", "a duplicate attribute" },
        { "<a b='<'/>", "a raw less-than sign in an attribute" },
        { "<a>\x01</a>", "a control character" },
        { "<a>]]></a>", "a CDATA end outside CDATA" },
        { "<1a/>", "a name starting with a digit" },
        { "<a b=c/>", "an unquoted attribute" },
    };
    for (const TextCase& c : cases) {
        XmlDocument document;
        EXPECT_FALSE(document.loadDocument(WString::fromUtf8(c.xml), XmlSource::Text)) << c.why;
        // A parser may have built part of a tree before it met the error. That part must not be
        // reachable, or a caller that ignores the return value would read half a document.
        EXPECT_TRUE(document.documentElement().isNull()) << c.why << ": a failed load holds nothing";
    }
}

TEST(XmlDocumentLoad, RefusesNestingDeeperThanReadersCanWalk)
{
    // Builds that many elements, each inside the one before: nested(2) is "<a><a></a></a>". The
    // root counts as the first level.
    auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i)
            xml += "<a>";
        for (int i = 0; i < depth; ++i)
            xml += "</a>";
        return WString::fromUtf8(xml);
    };
    XmlDocument document;
    // The two sides of the limit: 1000 levels load and 1001 do not. Code that recurses once per
    // level relies on this bound.
    EXPECT_TRUE(document.loadDocument(nested(1000), XmlSource::Text));
    EXPECT_FALSE(document.loadDocument(nested(1001), XmlSource::Text));
    EXPECT_FALSE(document.loadDocument(nested(200000), XmlSource::Text)) << "no stack overflow, just a refusal";
}

// Short markup costs the parser far more than its bytes: past the limit a document is refused
// whatever it holds, while one just under it loads whole.
TEST(XmlDocumentLoad, RefusesMoreTagsOrAttributesThanARealDocumentHolds)
{
    // Puts count copies of inner between open and close. The space is reserved first because the
    // largest case is about 60 MB of text.
    auto repeated = [](const std::string& open, const std::string& inner, size_t count, const std::string& close) {
        std::string xml = open;
        xml.reserve(inner.size() * count + open.size() + close.size());
        for (size_t i = 0; i < count; ++i)
            xml += inner;
        return xml + close;
    };
    const struct {
        const char* what;
        std::string xml;
        // The first two rows sit on either side of the limit. With the opening and closing tag of
        // r, 249998 elements make 250000 tags and load; one more makes 250001 and is refused. The
        // attribute row has only 125003 tags but 250002 attributes, so attributes must be limited
        // as well. The text row shows that a million characters without markup are not held
        // against a document.
        bool loads;
    } cases[] = {
        { "tags just under the limit", repeated("<r>", "<x/>", 249998, "</r>"), true },
        { "one tag too many", repeated("<r>", "<x/>", 249999, "</r>"), false },
        { "15 million empty elements", repeated("<r>", "<x/>", 15000000, "</r>"), false },
        { "attributes past the limit", repeated("<r>", "<x a='' b=''/>", 125001, "</r>"), false },
        { "a long text run", repeated("<r>", "-", 1000000, "</r>"), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDocument document;
        EXPECT_EQ(document.loadDocument(WString::fromUtf8(c.xml), XmlSource::Text), c.loads);
    }
}

TEST(XmlDocumentLoad, ExpandsReferencesInTextAndAttributes)
{
    XmlDocument document;
    // The last reference, &amp;lt;, must come out as the four characters &lt; and not as a
    // less-than sign: expansion runs once and its output is not scanned again. &#x1F600; lies
    // above U+FFFF, so it also checks that a surrogate pair survives the conversion.
    ASSERT_TRUE(document.loadDocument(
        u"<a v='&quot;&apos;&#x263A;'>&lt;&gt;&amp;&#65;&#x1F600;&amp;lt;</a>", XmlSource::Text));
    EXPECT_EQ(text(document.valueAt(u"a")), "<>&A\U0001F600&lt;") << "an escaped ampersand stays one";
    EXPECT_EQ(text(document.valueAt(u"a", u"v")), "\"'\u263A");
}

TEST(XmlDocumentLoad, ReadsFilesInTheirDeclaredEncoding)
{
    TempFolder folder;
    struct FileCase {
        const char* name;
        // Raw file content, written without conversion. The UTF-16 row passes its length of 18
        // because the string holds NUL bytes and would otherwise end at the first: 2 bytes of byte
        // order mark, 6 for the opening tag, 2 for the character and 8 for the closing tag.
        std::string bytes;
        bool loads;
        // The expected text as UTF-8, whatever the encoding of the file. It is empty for refused
        // files, as nothing can be found after a failed load.
        const char* value;
    } cases[] = {
        { "plain.xml", "<t>\xC3\xA9t\xC3\xA9</t>", true, "\u00E9t\u00E9" },
        { "bom.xml", "\xEF\xBB\xBF<t>\xE6\x97\xA5</t>", true, "\u65E5" },
        { "utf16.xml", std::string("\xFF\xFE<\0t\0>\0\xE5\x65<\0/\0t\0>\0", 18), true, "\u65E5" },
        { "latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>\xE9t\xE9</t>", true, "\u00E9t\u00E9" },
        { "broken.xml", "<t>\xE9t\xE9</t>", false, "" },
        { "truncated.xml", "<t>\xE6\x97", false, "" },
    };
    // The bytes of latin1.xml and broken.xml differ only in the declaration. Without one the
    // content is taken as UTF-8, where E9 must be followed by continuation bytes and the letter t
    // is not one, so the load fails.
    for (const FileCase& c : cases) {
        XmlDocument document;
        EXPECT_EQ(document.loadDocument(folder.write(c.name, c.bytes), XmlSource::File), c.loads) << c.name;
        EXPECT_EQ(text(document.valueAt(u"t")), c.value) << c.name;
    }
    XmlDocument document;
    EXPECT_FALSE(document.loadDocument(folder.file("missing.xml"), XmlSource::File));
    // A path that exists but is not a regular file has to fail like a missing one.
    EXPECT_FALSE(document.loadDocument(WString::fromUtf8(folder.path().string()), XmlSource::File)) << "a folder";
}

TEST(XmlDocumentLoad, SecondLoadReplacesTheFirstButKeptNodesStayValid)
{
    XmlDocument document;
    ASSERT_TRUE(document.loadDocument(u"<first><x>1</x></first>", XmlSource::Text));
    // Held across the next load, which replaces the tree this node belongs to.
    XmlNode kept = document.selectSingleNode(u"first/x");
    ASSERT_TRUE(document.loadDocument(u"<second><x>2</x></second>", XmlSource::Text));
    EXPECT_TRUE(document.selectSingleNode(u"first/x").isNull());
    EXPECT_EQ(text(document.valueAt(u"second/x")), "2");
    EXPECT_EQ(text(XmlDocument::nodeText(kept)), "1") << "a node keeps its own document alive";
    // A failed load also drops the document held before it; it does not fall back to the second
    // one.
    EXPECT_FALSE(document.loadDocument(u"<broken>", XmlSource::Text));
    EXPECT_EQ(text(document.valueAt(u"second/x")), "") << "nothing is found after a failed load";
}

TEST(XmlNodeReaders, NamesAndTextOfEveryNodeKind)
{
    XmlDocument document;
    ASSERT_TRUE(document.loadDocument(u"<r id='7'>x<b>y<c>z</c></b><![CDATA[<w>]]></r>", XmlSource::Text));
    XmlNode root = document.documentElement();
    EXPECT_EQ(text(XmlDocument::nodeText(root)), "xyz<w>") << "text of all descendants in document order";
    std::vector<std::string> names;
    // Only direct children are listed, so c, which sits inside b, does not appear. Text and CDATA
    // nodes have fixed names that start with #.
    for (const XmlNode& child : root.childNodes())
        names.push_back(text(XmlDocument::nodeName(child)));
    EXPECT_EQ(names, (std::vector<std::string> { "#text", "b", "#cdata-section" }));
    EXPECT_TRUE(root.isElement());
    EXPECT_FALSE(root.childNodes()[0].isElement());
    XmlNodeList attributes = root.attributes();
    // An assertion that stops the test, because the lines below index the list.
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(text(XmlDocument::nodeName(attributes[0])), "id");
    EXPECT_EQ(text(XmlDocument::nodeText(attributes[0])), "7");
    // The value of an attribute is read through nodeText and is not offered as a child text node.
    EXPECT_TRUE(attributes[0].childNodes().empty());
    EXPECT_FALSE(attributes[0].isElement());
    // A default-constructed node is null. Names, text, children and queries on it give empty
    // results, so callers can chain lookups without checking each step.
    XmlNode none;
    EXPECT_EQ(text(XmlDocument::nodeName(none)) + text(XmlDocument::nodeText(none)), "");
    EXPECT_TRUE(none.childNodes().empty());
    EXPECT_TRUE(none.selectSingleNode(u"x").isNull());
}

TEST(XmlNodeReaders, AttributeValueIgnoresCaseAndTreatsEmptyAsMissing)
{
    XmlDocument document;
    // XML names are case-sensitive, so name and NAME are two different attributes and the document
    // is well formed. The lookup ignores case and matches both.
    ASSERT_TRUE(document.loadDocument(u"<r Status='ok' code='' name='' NAME='second'/>", XmlSource::Text));
    XmlNode root = document.documentElement();
    struct {
        const char16_t* name;
        const char* value;
    } cases[] = {
        { u"status", "ok" },
        { u"code", "" },
        { u"missing", "" },
        { u"name", "second" }, // the empty match is passed over
    };
    // An attribute that is present but empty gives the same answer as a missing one, so callers
    // cannot tell the two apart here.
    for (const auto& c : cases)
        EXPECT_EQ(text(XmlDocument::attributeValue(root, c.name)), c.value) << text(c.name);
}

TEST(XmlNodeReaders, ElementContentNeedsDirectTextOrCdata)
{
    // Direct text or CDATA decides whether there is content; the value is then the text of all
    // descendants. In the third row a and b are direct, so the c inside i is included and gives
    // "abc". In the fourth row the only text is inside i, so the result is empty.
    struct {
        const char16_t* xml;
        const char* content;
    } cases[] = {
        { u"<e>Login failed</e>", "Login failed" },
        { u"<e><![CDATA[Login failed]]></e>", "Login failed" },
        { u"<e>a<![CDATA[b]]><i>c</i></e>", "abc" },
        { u"<e><i>inner</i></e>", "" },
        { u"<e></e>", "" },
        { u"<e/>", "" },
    };
    for (const auto& c : cases) {
        XmlDocument document;
        ASSERT_TRUE(document.loadDocument(c.xml, XmlSource::Text));
        EXPECT_EQ(text(XmlDocument::elementContent(document.documentElement())), c.content) << text(c.xml);
    }
}

TEST(XmlNodeReaders, NodeNumberReadsLeadingDecimal)
{
    // Leading white space is skipped, then a sign and digits are read up to the first other
    // character: "  \t7x" gives 7. Text that does not begin with a number gives 0, so 0 may mean
    // either zero or no number.
    struct {
        const char16_t* xml;
        int64_t value;
    } cases[] = {
        { u"<n>12</n>", 12 }, { u"<n>  \t7x</n>", 7 }, { u"<n>-5</n>", -5 }, { u"<n>+3</n>", 3 },
        { u"<n>abc</n>", 0 }, { u"<n/>", 0 }, { u"<n>x12</n>", 0 },
    };
    for (const auto& c : cases) {
        XmlDocument document;
        ASSERT_TRUE(document.loadDocument(c.xml, XmlSource::Text));
        EXPECT_EQ(XmlDocument::nodeNumber(document.documentElement()), c.value) << text(c.xml);
    }
    EXPECT_EQ(XmlDocument::nodeNumber(XmlNode()), 0);
}

TEST(XmlDocumentQueries, SelectFollowsElementPathsInDocumentOrder)
{
    XmlDocument document;
    ASSERT_TRUE(document.loadDocument(
        u"<r><a><b>1</b></a><x><b>no</b></x><a><b>2</b><c/><b>3</b></a></r>", XmlSource::Text));
    std::string joined;
    // The matches come from both a elements, while the b under x is left out because its parent
    // does not fit the path.
    for (const XmlNode& node : document.selectNodes(u"r/a/b"))
        joined += text(XmlDocument::nodeText(node));
    EXPECT_EQ(joined, "123");
    EXPECT_EQ(text(XmlDocument::nodeText(document.selectSingleNode(u"r/a/b"))), "1");
    // This element holds b, c, b. The c between them does not end the search, so two nodes are
    // found.
    XmlNode secondA = document.selectNodes(u"r/a").at(1);
    EXPECT_EQ(secondA.selectNodes(u"b").size(), 2u) << "paths on an element are relative to it";
    EXPECT_TRUE(document.selectSingleNode(u"a/b").isNull()) << "document paths start at the root element";
    EXPECT_TRUE(document.selectSingleNode(u"R/a").isNull()) << "names compare exactly";
    EXPECT_TRUE(document.selectNodes(u"").empty());
}

TEST(XmlDocumentQueries, ValueAtReadsTextOrAttribute)
{
    XmlDocument document;
    EXPECT_EQ(text(document.valueAt(u"response", u"status")), "") << "no document held";
    ASSERT_TRUE(document.loadDocument(u"<response status='ok'><msg>hi</msg></response>", XmlSource::Text));
    EXPECT_EQ(text(document.valueAt(u"response", u"status")), "ok");
    EXPECT_EQ(text(document.valueAt(u"response/msg")), "hi");
    // A step of the path that does not exist gives an empty string, the same as a missing
    // attribute.
    EXPECT_EQ(text(document.valueAt(u"response/sites", u"sitever")), "");
}

TEST(XmlDocumentParse, RunsParseOnlyOnWellFormedExistingSources)
{
    TempFolder folder;
    // One reader serves all the reads below, so its call count adds up and its result could carry
    // over if it were not reset.
    FinishingReader reader;
    EXPECT_EQ(reader.parseSource(folder.file("missing.xml"), XmlSource::File), 0);
    EXPECT_EQ(reader.parseSource(folder.write("bad.xml", "<a><b></a>"), XmlSource::File), 0);
    EXPECT_EQ(reader.parseSource(u"<a/><b/>", XmlSource::Text), 0);
    EXPECT_EQ(reader.calls, 0) << "parse never runs for a failed load";
    EXPECT_EQ(reader.parseSource(folder.write("good.xml", "<response/>"), XmlSource::File), 1);
    EXPECT_EQ(text(reader.rootName), "response");
    // The read before this one returned 1, so a 0 here can only come from the reset.
    EXPECT_EQ(reader.parseSource(u"<not-xml", XmlSource::Text), 0) << "result is reset for every read";
}

TEST(XmlDocumentParse, BaseParseWalksEveryNodeButNeverFinishes)
{
    RecordingReader reader;
    ASSERT_TRUE(reader.loadDocument(u"<held/>", XmlSource::Text));
    // Nothing in the base walk sets the result, so a complete walk still returns 0.
    EXPECT_EQ(reader.parseSource(u"<r a='1'>t<b><c/></b><d/></r>", XmlSource::Text), 0);
    // Parents come before their children and siblings follow in document order, with the root at
    // depth 0. The attribute a is not visited.
    EXPECT_EQ(reader.visits, (std::vector<std::string> { "0:r", "1:#text", "1:b", "2:c", "1:d" }));
    EXPECT_EQ(text(XmlDocument::nodeName(reader.documentElement())), "held") << "parseSource leaves the held document";
}
