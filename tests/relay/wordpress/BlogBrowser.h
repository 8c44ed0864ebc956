#pragma once

// What a browser does on the blog's pages, as HTTP exchanges on libcurl: it keeps the cookies
// the blog sets (libcurl's cookie engine on one handle), follows nothing by itself (each step
// names where it goes), and fills a page's form from its fields.

#include <curl/curl.h>
#include <httplib.h>

#include <string>

class BlogBrowser {
public:
    struct Page {
        int status = 0;
        std::string location; // of a redirect, exactly as sent
        std::string body;
    };

    BlogBrowser() : m_curl(curl_easy_init())
    {
        curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* page) {
            static_cast<Page*>(page)->body.append(data, size * count);
            return size * count;
        });
    }
    ~BlogBrowser() { curl_easy_cleanup(m_curl); }
    BlogBrowser(const BlogBrowser&) = delete;
    BlogBrowser& operator=(const BlogBrowser&) = delete;

    Page get(const std::string& url)
    {
        curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
        return exchange(url);
    }
    Page post(const std::string& url, const httplib::Params& form)
    {
        m_form = httplib::detail::params_to_query_str(form);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, m_form.c_str());
        return exchange(url);
    }

    // The fields of the page's form that holds `field` (hidden ones included), without its
    // buttons: the caller adds the one it presses.
    static httplib::Params formFields(const std::string& html, const std::string& field)
    {
        httplib::Params fields;
        const size_t named = html.find("name=\"" + field + "\"");
        if (named == std::string::npos)
            return fields;
        const size_t start = html.rfind("<form", named), end = html.find("</form>", named);
        const std::string form = html.substr(start, end - start);
        for (size_t at = form.find("<input"); at != std::string::npos; at = form.find("<input", at + 1)) {
            const std::string tag = form.substr(at, form.find('>', at) - at);
            if (attribute(tag, "type") != "submit" && !attribute(tag, "name").empty())
                fields.emplace(attribute(tag, "name"), unescaped(attribute(tag, "value")));
        }
        return fields;
    }

private:
    // The value of a tag's attribute written as name="value"; "" when it has none.
    static std::string attribute(const std::string& tag, const std::string& name)
    {
        const size_t at = tag.find(" " + name + "=\"");
        if (at == std::string::npos)
            return {};
        const size_t start = at + name.size() + 3;
        return tag.substr(start, tag.find('"', start) - start);
    }
    static std::string unescaped(std::string text)
    {
        for (auto [entity, plain] : { std::pair { "&#038;", "&" }, { "&amp;", "&" }, { "&#039;", "'" }, { "&quot;", "\"" } }) {
            for (size_t at = 0; (at = text.find(entity, at)) != std::string::npos; ++at)
                text.replace(at, std::char_traits<char>::length(entity), plain);
        }
        return text;
    }

    Page exchange(const std::string& url)
    {
        Page page;
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &page);
        if (curl_easy_perform(m_curl) != CURLE_OK)
            return page;
        long status = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
        page.status = int(status);
        char* location = nullptr;
        if (curl_easy_getinfo(m_curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            page.location = location;
        return page;
    }

    CURL* m_curl;
    std::string m_form;
};
