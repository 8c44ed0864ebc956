// Loads arbitrary bytes as an XML file and as XML text, then runs every reader over every
// node: nothing may crash, leak or read out of bounds, and both ways of loading must agree
// on text that is valid UTF-8.

#include "FuzzInputFile.h"
#include "data/XmlDocument.h"

#include <cstdlib>
#include <string_view>

namespace {

class Walker : public XmlDocument {
protected:
    void visitNode(const XmlNode& node, int) override
    {
        (void)nodeText(node); // only that it survives the input
        (void)elementContent(node); // only that it survives the input
        (void)attributeValue(node, u"status"); // only that it survives the input
        (void)nodeNumber(node); // only that it survives the input
        for (const XmlNode& attribute : node.attributes())
            (void)nodeName(attribute).length(); // only that it survives the input
        (void)node.selectNodes(u"a/b"); // only that it survives the input
    }
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Walker fromFile;
    bool fileLoaded = fromFile.loadDocument(writeFuzzInput(data, size), XmlSource::File);
    (void)fromFile.valueAt(u"response/sites", u"sitever"); // only that it survives the input

    WString text = WString::fromUtf8(bytes);
    Walker fromText;
    bool textLoaded = fromText.loadDocument(text, XmlSource::Text);
    if (fromText.parseSource(text, XmlSource::Text) != 0)
        std::abort(); // the base parse never finishes a read

    // Plain UTF-8 without a byte-order mark or declaration is read the same either way.
    bool plainUtf8 = text.toUtf8() == bytes && bytes.find("<?xml") == std::string_view::npos
        && !bytes.starts_with("\xEF\xBB\xBF") && bytes.find('\0') == std::string_view::npos;
    if (plainUtf8 && fileLoaded != textLoaded)
        std::abort();
    if (plainUtf8 && fileLoaded
        && XmlDocument::nodeText(fromFile.documentElement()) != XmlDocument::nodeText(fromText.documentElement()))
        std::abort();
    return 0;
}
