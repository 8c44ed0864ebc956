/*
 * Asks ModemManager for all its objects in one bus call and picks the modem's identity texts out
 * of the reply. readModemIdentity makes the call, firstModem walks the nested containers to the
 * modem interface, readModemProperties chooses the field for each entry and readTextVariant
 * decodes the value. They share the read position inside the message, so each step has to consume
 * its own part completely before the next one reads. A failure on the way gives no identity at
 * all, not a partly filled one.
 */
#include "platform/telephony/ModemIdentity.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>

namespace {

constexpr const char* kService = "org.freedesktop.ModemManager1";
constexpr const char* kRoot = "/org/freedesktop/ModemManager1";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// Reads a variant holding a string, or an array of strings (its first one); anything else
// is skipped and leaves `out` as it was.
bool readTextVariant(sd_bus_message* reply, std::string& out)
{
    const char* contents = nullptr;
    // For a variant, contents receives the signature of the value inside. Peeking does not move
    // the read position, so the branches below still start at the variant itself.
    if (sd_bus_message_peek_type(reply, nullptr, &contents) < 0 || !contents)
        return false;
    if (std::strcmp(contents, "s") == 0) {
        const char* text = nullptr;
        if (sd_bus_message_read(reply, "v", "s", &text) < 0)
            return false;
        // The text points into the message, so it is copied before the reply is released.
        out = text ? text : "";
        return true;
    }
    if (std::strcmp(contents, "as") == 0) {
        if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, "as") < 0)
            return false;
        char** list = nullptr;
        if (sd_bus_message_read_strv(reply, &list) < 0)
            return false;
        // An empty array leaves `out` unchanged and still counts as a successful read.
        if (list && list[0])
            out = list[0];
        // sd_bus_message_read_strv hands over the array and its strings, so both are freed here.
        for (char** item = list; item && *item; ++item)
            free(*item);
        free(list);
        return sd_bus_message_exit_container(reply) >= 0;
    }
    return sd_bus_message_skip(reply, "v") >= 0;
}

// The properties dictionary a{sv} of the modem interface.
bool readModemProperties(sd_bus_message* reply, ModemIdentity& identity)
{
    if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{sv}") < 0)
        return false;
    int entered;
    // Positive means an entry was entered, 0 the end of the array and negative an error; the value
    // is kept so that the check after the loop can tell the last two apart.
    while ((entered = sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(reply, "s", &name) < 0)
            return false;
        // Values of other properties land in this throwaway string: their variants must be
        // consumed too before the entry can be left.
        std::string ignored;
        std::string* target = &ignored;
        std::string_view property = name ? name : "";
        if (property == "Manufacturer")
            target = &identity.manufacturer;
        else if (property == "Model")
            target = &identity.model;
        else if (property == "Revision")
            target = &identity.revision;
        else if (property == "EquipmentIdentifier")
            target = &identity.serialNumber;
        else if (property == "OwnNumbers")
            target = &identity.subscriberNumber;
        if (!readTextVariant(reply, *target) || sd_bus_message_exit_container(reply) < 0)
            return false;
    }
    return entered >= 0 && sd_bus_message_exit_container(reply) >= 0;
}

// Walks GetManagedObjects' a{oa{sa{sv}}} to the first object carrying the modem interface.
std::optional<ModemIdentity> firstModem(sd_bus_message* reply)
{
    if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}") < 0)
        return std::nullopt;
    while (sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}") > 0) {
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "o", &path) < 0
            || sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{sa{sv}}") < 0)
            return std::nullopt;
        while (sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}") > 0) {
            const char* interface = nullptr;
            if (sd_bus_message_read(reply, "s", &interface) < 0)
                return std::nullopt;
            if (interface && std::strcmp(interface, kModemInterface) == 0) {
                ModemIdentity identity;
                if (!readModemProperties(reply, identity))
                    return std::nullopt;
                // The containers stay open, as nothing reads the reply after this.
                return identity;
            }
            if (sd_bus_message_skip(reply, "a{sv}") < 0 || sd_bus_message_exit_container(reply) < 0)
                return std::nullopt;
        }
        // The first exit leaves the object's array of interfaces, the second the object's own
        // entry.
        if (sd_bus_message_exit_container(reply) < 0 || sd_bus_message_exit_container(reply) < 0)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<ModemIdentity> readModemIdentity(std::chrono::milliseconds limit)
{
    sd_bus* rawBus = nullptr;
    if (sd_bus_open_system(&rawBus) < 0)
        return std::nullopt;
    // Owned from here on, so the early returns below close the connection; declared before the
    // messages, it is destroyed after them.
    BusPtr bus(rawBus);

    sd_bus_message* rawCall = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &rawCall, kService, kRoot,
            "org.freedesktop.DBus.ObjectManager", "GetManagedObjects") < 0)
        return std::nullopt;
    MessagePtr call(rawCall);
    // Never start ModemManager just to ask it: when it does not run, there is no modem.
    sd_bus_message_set_auto_start(call.get(), 0);

    sd_bus_message* rawReply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd_bus_call takes microseconds: the default limit of 2000 ms becomes 2000000.
    uint64_t usec = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(limit).count());
    int called = sd_bus_call(bus.get(), call.get(), usec, &error, &rawReply);
    // Freed before the result is checked, so that both outcomes release it.
    sd_bus_error_free(&error);
    if (called < 0)
        return std::nullopt;
    MessagePtr reply(rawReply);
    return firstModem(reply.get());
}
