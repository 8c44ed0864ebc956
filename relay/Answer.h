#pragma once

// The relay's answer envelope: a "response" root with a status, an optional "error"
// with a code and a CDATA message, and the children of each operation.

#include <pugixml.hpp>

#include <string>
#include <string_view>

class SiteConfig;
struct Collection;

class Answer {
public:
    explicit Answer(std::string_view status = "ok");
    static Answer failure(std::string_view code, std::string_view message);

    pugi::xml_node root() { return m_document.document_element(); }
    // A child element holding `text`, as CDATA where it can.
    pugi::xml_node addCdata(pugi::xml_node parent, const char* name, std::string_view text);
    void addSites(const SiteConfig& config, const std::string& version);
    std::string text() const;

private:
    pugi::xml_document m_document;
};

// Base64 in lines of at most 76 characters, as the catalogue carries icons.
std::string base64Lines(std::string_view bytes);
