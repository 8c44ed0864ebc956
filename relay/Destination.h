#pragma once

// Where a site's uploads go: one class per kind behind this interface (the relay's own
// gallery, WebDAV, ...). The relay keeps the protocol, the handset's logins, the login
// throttle and its store; a kind only speaks to its destination. Every call is made on
// one of the relay's workers and may block until the destination answers (within the
// limits of DestinationHttp); calls for different handsets run at once, calls for one
// upload group never do. Each site of the catalogue has its own instance.

#include "platform/base/Result.h"
#include "relay/ReceivedFiles.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class DestinationProblem {
    WrongLogin,        // the ID or password was refused (also a password changed since the login)
    UnknownCollection, // the album or blog named is not there
    Refused,           // the destination answered and did not take it (quota, size, rights ...)
    Unreachable,       // it could not be reached or did not answer in time
    BadAnswer,         // it answered something that is not its protocol, or sent the relay elsewhere
    Failed,            // the relay's own part failed (its disk, its store)
    HeldBack,          // the relay held a password attempt back unchecked (too many attempts)
};

struct DestinationError {
    DestinationProblem problem;
    // What the destination said, in words for the phone's failure reason; never a secret.
    std::string message;
};

template<typename T>
using DestinationResult = Result<T, DestinationError>;

// What a handset logged in with, as each request to the destination needs it.
struct DestinationLogin {
    int64_t account = 0; // the relay's row for the site and user
    std::string user;
    std::string password; // empty unless the kind keeps passwords
};

struct DestinationCollection {
    std::string id; // what the phone sends back as albumId or blogId
    std::string title;
    int64_t itemCount = 0;
};

// A value the relay keeps for a kind in its store; keep() returns once it is committed.
struct Remembered {
    std::string value; // empty while nothing was kept
    std::function<Status(const std::string&)> write;

    Status keep(const std::string& newValue)
    {
        Status status = write(newValue);
        if (status)
            value = newValue;
        return status;
    }
};

// One received file of an upload group, on the relay's disk.
struct PublishItem {
    IncomingFile* file = nullptr; // read it from file->path(), streamed: clips are large
    std::string contentType;
    std::string extension; // ".jpg", as the relay judged the file
    std::string type;      // the form's "type"
    std::string title;
    std::string content; // the note
    std::string tags;
    std::string privacy;
    std::string isDraft;
    std::string collectionId; // an id collections() or makeCollection() gave; empty for none
    std::string groupKey;
    int64_t itemNumber = 0;
    int64_t groupCount = 0;
    // The same for every attempt at this file and different for any other file; carries
    // nothing about the handset. Where the destination can hold it, it finds the file again.
    std::string identifier;
    // An earlier attempt at this file began: the destination may hold it already.
    bool retried = false;
    // Kept for the whole group (a post made once), and for this file (ids between steps).
    Remembered* group = nullptr;
    Remembered* memo = nullptr;
};

struct Published {
    std::string reference;  // the destination's id or address of the file it holds
    // Its gallery only: the file kept in the relay's own folder, and the album row it went into.
    std::string storedName;
    int64_t collection = 0;
};

// A login the destination's own authorisation page handed back.
struct AuthorisedLogin {
    std::string user;
    std::string password;
};

class Destination {
public:
    virtual ~Destination() = default;

    // Whether publishing needs the password later: the relay then keeps it, sealed.
    virtual bool keepsPassword() const = 0;
    virtual DestinationResult<void> checkLogin(const std::string& user, const std::string& password) = 0;
    // The albums or blogs of the login (which of the two, the site's fields say).
    virtual DestinationResult<std::vector<DestinationCollection>> collections(const DestinationLogin& login) = 0;
    // A new album the user typed; an existing one of that title is given instead.
    virtual DestinationResult<std::string> makeCollection(const DestinationLogin& login, const std::string& title) = 0;
    // Answers only once the destination holds the file, or with what it said.
    virtual DestinationResult<Published> publish(const DestinationLogin& login, const PublishItem& item) = 0;

    // A destination with an authorisation page of its own (a browser login where the user types
    // the password only into the destination's page): where the browser goes, to come back to
    // `returnAddress` with the login in the query. Empty: the relay's own login page is used.
    virtual std::string authorisationAddress([[maybe_unused]] const std::string& returnAddress) const
    {
        return {};
    }
    // The login in the query the authorisation page came back with (`parameter` gives one of
    // its values, "" when absent); WrongLogin when the user did not allow it. The relay still
    // checks the login with checkLogin() before it keeps it.
    virtual DestinationResult<AuthorisedLogin> authorisedLogin([[maybe_unused]] const std::function<std::string(const std::string&)>& parameter) const
    {
        return DestinationError { DestinationProblem::WrongLogin, "This site has no authorisation page" };
    }
};
