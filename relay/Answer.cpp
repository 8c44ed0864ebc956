/*
 * Builds the relay's XML answers as a pugixml tree and turns them into text. The constructor lays
 * down the declaration and the "response" root, later elements hang below that root, and text()
 * writes the tree out once it is filled. Icon bytes pass through base64Lines() on their way into
 * the site list.
 */
#include "relay/Answer.h"

#include "relay/SiteConfig.h"

#include <sodium.h>
#include <sstream>

Answer::Answer(std::string_view status)
{
    pugi::xml_node declaration = m_document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    m_document.append_child("response").append_attribute("status") = std::string(status).c_str();
}

Answer Answer::failure(std::string_view code, std::string_view message)
{
    Answer answer("failure");
    // addCdata() hands back the new element, so the code attribute can still be set on it after
    // its text is in place.
    pugi::xml_node error = answer.addCdata(answer.root(), "error", message);
    error.append_attribute("code") = std::string(code).c_str();
    return answer;
}

pugi::xml_node Answer::addCdata(pugi::xml_node parent, const char* name, std::string_view text)
{
    pugi::xml_node child = parent.append_child(name);
    // A CDATA section cannot hold "]]>": such a text goes as one escaped text node, so
    // that a reader still finds it in one piece.
    bool fitsCdata = text.find("]]>") == std::string_view::npos;
    child.append_child(fitsCdata ? pugi::node_cdata : pugi::node_pcdata).set_value(std::string(text).c_str());
    return child;
}

void Answer::addSites(const SiteConfig& config, const std::string& version)
{
    pugi::xml_node sites = root().append_child("sites");
    sites.append_attribute("sitever") = version.c_str();
    for (const ConfiguredSite& site : config.sites()) {
        pugi::xml_node node = sites.append_child("site");
        node.append_attribute("id") = site.id.c_str();
        node.append_attribute("name") = site.name.c_str();
        // The handset names each icon file by the name element read before it.
        node.append_child("iconname").text() = site.icon.name.c_str();
        node.append_child("iconfile").text() = base64Lines(site.icon.bytes).c_str();
        node.append_child("icon2name").text() = site.wideIcon.name.c_str();
        node.append_child("icon2file").text() = base64Lines(site.wideIcon.bytes).c_str();
        node.append_child("loginType").text() = site.browserLogin ? "oAuth" : "idPassword";
        // The clone belongs to this document, so the answer does not depend on the configuration's
        // tree afterwards. Only the first "item" child is taken.
        node.append_copy(site.items.child("item"));
    }
}

std::string Answer::text() const
{
    std::ostringstream out;
    // Raw format adds no indentation or line breaks between elements.
    m_document.save(out, "", pugi::format_raw);
    return out.str();
}

std::string base64Lines(std::string_view bytes)
{
    std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    // Three input bytes need four characters and the zero, so 5 becomes 4 here; empty input ends
    // as an empty string.
    encoded.resize(encoded.size() - 1); // the terminating zero
    std::string lines;
    for (size_t at = 0; at < encoded.size(); at += 76) {
        // The break goes before each line but the first, so none trails: 60 bytes encode to 80
        // characters, split into 76 and 4.
        if (at)
            lines += '\n';
        lines += encoded.substr(at, 76);
    }
    return lines;
}
