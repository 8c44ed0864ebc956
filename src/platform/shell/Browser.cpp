/*
 * Checks a web address and hands it to an external opener. openInBrowser calls isWebAddress before
 * it picks or starts a program, and a detached thread takes over the child's exit.
 */
#include "platform/shell/Browser.h"

#include "platform/shell/Spawn.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

// Only `text` is folded to lower case, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool isWebAddress(std::string_view address)
{
    std::string_view rest;
    if (startsWithNoCase(address, "https://"))
        rest = address.substr(8);
    else if (startsWithNoCase(address, "http://"))
        rest = address.substr(7);
    else
        return false;
    if (rest.empty() || rest[0] == '/')
        return false;
    // Refuses blanks, control characters and DEL. The cast keeps bytes from 0x80 up, negative
    // where char is signed, from counting as control characters.
    for (char c : address) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

Status openInBrowser(std::string_view address)
{
    if (!isWebAddress(address))
        return Error { "not an http or https address" };
    const char* configured = std::getenv("PICTAPOST_BROWSER");
    // A variable that is set but empty counts as unset.
    std::string program = configured && *configured ? configured : "xdg-open";
    auto pid = spawnProgram({ program, std::string(address) });
    if (!pid)
        return Error { pid.error() };
    // Nobody waits for the opener; reap it so that it does not linger as a zombie.
    std::thread([pid = pid.value()] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}
