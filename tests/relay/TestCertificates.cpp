#include "TestCertificates.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TestCertificates::TestCertificates()
{
    const fs::path root = m_folder.path();
    // The signing for an expired certificate goes through "openssl ca", the one command that
    // takes a start and end date; it keeps a database of what it issued.
    std::ofstream(root / "ca.cnf") << "[ca]\ndefault_ca = test\n[test]\ndatabase = " << (root / "index.txt").string()
                                   << "\nnew_certs_dir = " << root.string() << "\nserial = " << (root / "serial").string()
                                   << "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n";
    std::ofstream(root / "index.txt");
    std::ofstream(root / "serial") << "01\n";
    m_ok = run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Pictapost-Test-CA -keyout " + quoted(root / "ca.key")
        + " -out " + quoted(authority()) + " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
}

TestCertificates::Pair TestCertificates::issue(const std::string& name, const std::string& names)
{
    return make(name, names, false);
}

TestCertificates::Pair TestCertificates::issueExpired(const std::string& name, const std::string& names)
{
    return make(name, names, true);
}

TestCertificates::Pair TestCertificates::make(const std::string& name, const std::string& names, bool expired)
{
    const fs::path root = m_folder.path();
    Pair pair { root / (name + ".pem"), root / (name + ".key") };
    const fs::path request = root / (name + ".csr");
    const fs::path extensions = root / (name + ".ext");
    std::ofstream(extensions) << "subjectAltName=" << names << "\nextendedKeyUsage=serverAuth\n";
    bool made = m_ok
        && run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " + quoted(pair.key) + " -out " + quoted(request));
    if (made && expired)
        made = run("openssl ca -batch -notext -config " + quoted(root / "ca.cnf") + " -cert " + quoted(authority()) + " -keyfile "
            + quoted(root / "ca.key") + " -startdate 20200101000000Z -enddate 20200102000000Z -extfile " + quoted(extensions) + " -in "
            + quoted(request) + " -out " + quoted(pair.certificate));
    else if (made)
        made = run("openssl x509 -req -days 2 -CA " + quoted(authority()) + " -CAkey " + quoted(root / "ca.key") + " -CAcreateserial -extfile "
            + quoted(extensions) + " -in " + quoted(request) + " -out " + quoted(pair.certificate));
    return made ? pair : Pair {};
}

std::string TestCertificates::publicKeyHash(const fs::path& certificate)
{
    const std::string command = "openssl x509 -noout -pubkey -in " + quoted(certificate)
        + " | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | openssl enc -base64 -A";
    FILE* output = ::popen(command.c_str(), "r");
    if (!output)
        return {};
    std::string hash;
    char buffer[128];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, output))
        hash.append(buffer, got);
    return ::pclose(output) == 0 ? hash : std::string();
}
