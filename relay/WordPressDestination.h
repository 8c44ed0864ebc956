#pragma once

// A WordPress blog (5.6 or later) through its REST API, reached as "?rest_route=" so that a
// blog without pretty permalinks works too. The phone's ID and password are the blog's user
// name and an application password, sent as HTTP basic authentication on every request.
//
// An upload group becomes one post. Each file goes to the media library first, then into the
// group's post: the first file's post is made (title, note, tags, category, as a draft) while
// the file is uploaded, and takes the group's status when the file is placed in it; later
// files are appended to its content. Retries never duplicate: the media item and the post carry
// slugs made from the file's and the group's identifiers, so a retry that finds no
// remembered id asks the blog for the slug before it makes anything, and a file already placed
// in the post is not placed again. A site with a browser login uses the blog's own
// application authorisation page, so the user types the real password only into the blog.

#include "relay/DestinationHttp.h"

#include <string>

class WordPressDestination final : public Destination {
public:
    // `url` is the blog's front page ("https://blog.example/").
    WordPressDestination(DestinationUrl url, DestinationLimits limits) : m_http(std::move(url), limits) {}

    bool keepsPassword() const override { return true; }
    DestinationResult<void> checkLogin(const std::string& user, const std::string& password) override;
    // The blog's categories.
    DestinationResult<std::vector<DestinationCollection>> collections(const DestinationLogin& login) override;
    DestinationResult<std::string> makeCollection(const DestinationLogin& login, const std::string& title) override;
    DestinationResult<Published> publish(const DestinationLogin& login, const PublishItem& item) override;
    // WordPress's application authorisation page: the user logs in to the blog and allows the
    // relay an application password, which the blog hands back in the return address's query.
    std::string authorisationAddress(const std::string& returnAddress) const override;
    DestinationResult<AuthorisedLogin> authorisedLogin(const std::function<std::string(const std::string&)>& parameter) const override;

private:
    DestinationResult<Published> publishFile(const DestinationLogin& login, const PublishItem& item);

    DestinationHttp m_http;
};
