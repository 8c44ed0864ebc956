#pragma once

// A throwaway certificate authority and server certificates signed by it, made with the
// openssl program in a folder of their own, for TLS peers in tests.

#include "data/TempFolder.h"

#include <filesystem>
#include <string>

class TestCertificates {
public:
    struct Pair {
        std::filesystem::path certificate;
        std::filesystem::path key;
    };

    // Makes the authority; ok() is false when openssl failed.
    TestCertificates();
    bool ok() const { return m_ok; }

    // The authority's certificate, the file a client trusts.
    std::filesystem::path authority() const { return m_folder.path() / "ca.pem"; }
    // A certificate for `names` ("DNS:localhost,IP:127.0.0.1"), valid for two
    // days from now; an expired one was valid for a day in 2020. Empty paths when openssl failed.
    Pair issue(const std::string& name, const std::string& names);
    Pair issueExpired(const std::string& name, const std::string& names);
    // The base64 SHA-256 of the certificate's public key (its SPKI), as browsers pin it; empty
    // when openssl failed.
    static std::string publicKeyHash(const std::filesystem::path& certificate);

private:
    Pair make(const std::string& name, const std::string& names, bool expired);

    TempFolder m_folder;
    bool m_ok = false;
};
