#pragma once

// The relay's command line:
//   pictapost-relay [--listen HOST:PORT] [--public-url URL] [--data DIR] [--sites FILE]
//                   [--max-body BYTES] [--empty-identity local|refuse] [--key-file FILE]
//                   [--destination-wait SECONDS] [--tls-cert FILE --tls-key FILE] [--insecure-plain-http]
//                   [--gallery on|off] [--database postgresql://...] [--files DIR] [faults]
//   pictapost-relay [--data DIR] [--database URL] [--sites FILE] account add SITE USER   (password on stdin)
//   pictapost-relay --database URL [--files DIR] migrate-from DATA_FOLDER
// Faults exist for tests and are only ever switched on here:
//   --delay MS               every protocol answer waits MS milliseconds
//   --cut-upload-after N     an upload's connection is cut once N bytes of its parts arrived
//   --fail-upload N          the Nth upload request answers status "failure"
//   --die-after-publish N    the relay kills itself once the destination took the Nth upload
//                            request's file, before it records that
//   --empty-body OP          answers of OP ("upload", "sites", "auth/login", ... or "all") are empty
//   --not-xml OP             answers of OP are a body that is not XML
// As do shorter deadlines of the gate, for tests that wait one out:
//   --head-deadline MS       a request's head must have come within MS milliseconds
//   --body-idle MS           a body that sends nothing for MS milliseconds is cut off

#include "platform/base/Result.h"
#include "relay/HttpGate.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct FaultPlan {
    int delayMilliseconds = 0;
    int64_t cutUploadAfter = -1;
    int64_t failUpload = 0;
    int64_t dieAfterPublish = 0;
    std::string emptyBodyFor;
    std::string notXmlFor;

    static bool names(const std::string& selector, const std::string& operation)
    {
        return !selector.empty() && (selector == "all" || selector == operation);
    }
};

// Whether a request with an empty userNo and imeiNo is taken: only from this machine (a
// handset without a readable modem, trying the relay beside it), or never.
enum class EmptyIdentity { LocalOnly, Refused };

struct RelayOptions {
    std::string host = "127.0.0.1";
    int port = 8780;
    // How browsers reach the relay ("http://relay.example.org", no path), for the call-back
    // address of a browser login; empty for the listening address.
    std::string publicUrl;
    std::filesystem::path dataFolder;
    std::filesystem::path sitesFile;
    int64_t maxBodyBytes = 512ll * 1024 * 1024;
    EmptyIdentity emptyIdentity = EmptyIdentity::LocalOnly;
    // The key that seals the destination logins the relay keeps; "credentials.key" in the
    // data folder unless given.
    std::filesystem::path keyFile;
    // How long a destination may take to connect, or stall; its answer may take twice that.
    int destinationWaitSeconds = 30;
    // The certificate (with its chain) and key, PEM, when the relay serves HTTPS itself;
    // both empty for plain HTTP.
    std::filesystem::path tlsCertificate;
    std::filesystem::path tlsKey;
    // Plain HTTP goes beyond loopback only when told so.
    bool insecurePlainHttp = false;
    // The public gallery at / with its files under /files/ and /thumbs/; off answers 404 there.
    bool gallery = true;
    FaultPlan faults;
    GateLimits gateLimits;

    // Where the store is: empty for relay.sqlite in the data folder, else a PostgreSQL
    // address that any number of relay processes share.
    std::string databaseUrl;
    // The folder of received files and thumbnails ("files/" and "thumbs/" in it): the data
    // folder unless given; relays sharing a database share it too.
    std::filesystem::path filesFolder;

    bool addAccount = false;
    std::string accountSite;
    std::string accountUser;
    // Copies the SQLite relay of that data folder into the database.
    std::filesystem::path migrateFrom;

    // Whether the relay itself serves HTTPS (not whether a TLS front stands before it).
    bool servesTls() const { return !tlsCertificate.empty(); }

    // Whether browsers reach the relay over TLS, so that its cookies are marked Secure: it
    // serves TLS itself, or its public address is https. The request never tells: a front's
    // headers can be forged.
    bool secureCookies() const;

    // Defaults: loopback port 8780, the data folder under the XDG data home, the sample
    // catalogue that ships with the relay.
    static Result<RelayOptions> parse(const std::vector<std::string>& arguments);
};
