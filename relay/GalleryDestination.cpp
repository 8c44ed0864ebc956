/*
 * Serves logins, collections and published files from the relay's own store and received files.
 * checkLogin() is the one place here that looks at a password; the other calls go by the account
 * in the login. Collection ids leave as decimal text, and publish() turns them back into numbers.
 */
#include "relay/GalleryDestination.h"

#include "relay/Decimal.h"
#include "relay/RelayStore.h"
#include "relay/Thumbnails.h"

DestinationResult<void> GalleryDestination::checkLogin(const std::string& user, const std::string& password)
{
    if (!m_store.verifyAccount(m_site, user, password))
        return DestinationError { DestinationProblem::WrongLogin, "Incorrect ID or password" };
    return {};
}

DestinationResult<std::vector<DestinationCollection>> GalleryDestination::collections(const DestinationLogin& login)
{
    std::vector<DestinationCollection> list;
    for (const Collection& collection : m_store.collections(login.account, m_collectionKind))
        list.push_back({ std::to_string(collection.id), collection.title, collection.itemCount });
    return list;
}

DestinationResult<std::string> GalleryDestination::makeCollection(const DestinationLogin& login, const std::string& title)
{
    auto created = m_store.findOrCreateCollection(login.account, m_collectionKind, title);
    if (!created)
        return DestinationError { DestinationProblem::Failed, "The " + m_collectionKind + " could not be created" };
    return std::to_string(*created);
}

DestinationResult<Published> GalleryDestination::publish(const DestinationLogin& login, const PublishItem& item)
{
    Published published;
    // Settled before the file is kept, so an unknown collection leaves no stored file behind. An
    // empty id skips the check.
    if (!item.collectionId.empty()) {
        std::optional<int64_t> id = decimal(item.collectionId);
        // Text that gives no number ends in the same error as an id not found for this account and
        // kind.
        std::optional<int64_t> found = id ? m_store.collection(login.account, m_collectionKind, *id) : std::nullopt;
        if (!found)
            return DestinationError { DestinationProblem::UnknownCollection, "Unknown " + m_collectionKind };
        published.collection = *found;
    }
    auto storedName = m_files.keep(*item.file, item.extension);
    if (!storedName)
        return DestinationError { DestinationProblem::Failed, "The file could not be stored" };
    published.storedName = *storedName;
    published.reference = *storedName;
    // "image/png" passes here, "video/mp4" does not.
    if (item.contentType.starts_with("image/"))
        m_thumbnails.prepare(m_files.pathOf(*storedName));
    return published;
}
