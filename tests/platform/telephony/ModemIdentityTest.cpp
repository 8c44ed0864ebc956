#include "platform/telephony/ModemIdentity.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A private message bus (our own dbus-daemon on a socket in a temporary folder) that stands
// in for the system bus, so that a fake ModemManager can answer on it. The daemon prints its
// address once it listens: its socket file shows up before that, when a connection is still
// refused.
class PrivateBus {
public:
    PrivateBus()
        : m_folder(fs::temp_directory_path() / ("pictapost-bus-" + std::to_string(::getpid())))
    {
        fs::create_directories(m_folder);
        std::ofstream(m_folder / "bus.conf") << "<busconfig><type>session</type><listen>unix:path=" << (m_folder / "bus").string()
                                            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                                               "</policy></busconfig>";
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        std::string config = "--config-file=" + (m_folder / "bus.conf").string();
        std::string printAddress = "--print-address=" + std::to_string(fds[1]);
        char program[] = "dbus-daemon";
        char noFork[] = "--nofork";
        char* argv[] = { program, config.data(), noFork, printAddress.data(), nullptr };
        if (posix_spawnp(&m_pid, program, nullptr, nullptr, argv, environ) != 0)
            m_pid = 0;
        ::close(fds[1]);
        // Ends at the line or when the daemon exits without one.
        char c = 0;
        while (m_pid && ::read(fds[0], &c, 1) == 1 && c != '\n')
            m_address += c;
        ::close(fds[0]);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
    }
    ~PrivateBus()
    {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (m_pid) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        fs::remove_all(m_folder);
    }
    bool running() const { return !m_address.empty(); }
    const std::string& address() const { return m_address; }

private:
    fs::path m_folder;
    std::string m_address;
    pid_t m_pid = 0;
};

struct ModemTexts {
    const char* manufacturer;
    const char* model;
    const char* revision;
    const char* imei;
    std::vector<const char*> numbers;
};

// sd-bus passes the registered userdata plus the vtable offset as `data`; the offsets here are 0,
// so it is the ModemTexts itself. Names other than the three compared fall through to imei, which
// serves both "EquipmentIdentifier" and "Imei".
int textProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* data, sd_bus_error*)
{
    const auto* texts = static_cast<const ModemTexts*>(data);
    std::string_view name = property;
    const char* value = name == "Manufacturer" ? texts->manufacturer : name == "Model" ? texts->model
        : name == "Revision"                   ? texts->revision
                                               : texts->imei;
    return sd_bus_message_append(reply, "s", value);
}

int numbersProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*)
{
    const auto* texts = static_cast<const ModemTexts*>(data);
    // r keeps the first error and skips the remaining appends. With no numbers the container is
    // closed empty, which is a valid array.
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (const char* number : texts->numbers)
        r = r < 0 ? r : sd_bus_message_append(reply, "s", number);
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int stateProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
    return sd_bus_message_append(reply, "i", 8);
}

// sd-bus keeps a pointer to the table and does not copy it, so it has static storage. Each
// signature must match what its getter appends.
const sd_bus_vtable kModemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("State", "i", stateProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Manufacturer", "s", textProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Model", "s", textProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Revision", "s", textProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("EquipmentIdentifier", "s", textProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OwnNumbers", "as", numbersProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kOtherVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Imei", "s", textProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// A ModemManager on the private bus with one modem; `answering` false owns the name but
// never handles a call, like a daemon that hangs.
class FakeModemManager {
public:
    FakeModemManager(const std::string& address, ModemTexts texts, bool answering)
        : m_texts(std::move(texts))
    {
        sd_bus_new(&m_bus);
        sd_bus_set_address(m_bus, address.c_str());
        sd_bus_set_bus_client(m_bus, 1);
        // Each step runs only if those before it succeeded. The name is requested last, so a
        // client that finds it also finds the modem registered. sd-bus now holds the address of
        // m_texts, which must live as long as the connection.
        m_ok = sd_bus_start(m_bus) >= 0
            && sd_bus_add_object_manager(m_bus, nullptr, "/org/freedesktop/ModemManager1") >= 0
            && sd_bus_add_object_vtable(m_bus, nullptr, "/org/freedesktop/ModemManager1/Modem/0", "org.freedesktop.ModemManager1.Modem.Modem3gpp", kOtherVtable, &m_texts) >= 0
            && sd_bus_add_object_vtable(m_bus, nullptr, "/org/freedesktop/ModemManager1/Modem/0", "org.freedesktop.ModemManager1.Modem", kModemVtable, &m_texts) >= 0
            && sd_bus_request_name(m_bus, "org.freedesktop.ModemManager1", 0) >= 0;
        if (m_ok && answering) {
            m_thread = std::thread([this] {
                while (!m_stop.load()) {
                    // Zero means nothing was left to handle. The wait is capped at 50000 µs (50
                    // ms), so the thread soon looks at m_stop again.
                    if (sd_bus_process(m_bus, nullptr) == 0)
                        sd_bus_wait(m_bus, 50000);
                }
            });
        }
    }
    ~FakeModemManager()
    {
        // The thread uses m_bus without a lock, so it must be joined before the connection is
        // closed. With `answering` false there is no thread to join.
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        sd_bus_flush_close_unref(m_bus);
    }
    bool ok() const { return m_ok; }

private:
    ModemTexts m_texts;
    sd_bus* m_bus = nullptr;
    bool m_ok = false;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

TEST(ModemIdentityTest, NoSystemBusGivesNothing)
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pictapost-bus", 1);
    EXPECT_FALSE(readModemIdentity(500ms).has_value());
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(ModemIdentityTest, ReadsTheFirstModemOfModemManager)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    EXPECT_FALSE(readModemIdentity(1s).has_value()) << "a bus without ModemManager has no modem";

    // Two numbers are given to show that the first is taken. The same text backs
    // "EquipmentIdentifier" and "Imei", so the serial number matches whichever is read.
    FakeModemManager manager(bus.address(), { "Maker", "M1", "R-2.0", "356938035643809", { "+15550100", "+15550199" } }, true);
    ASSERT_TRUE(manager.ok());
    auto identity = readModemIdentity(2s);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->manufacturer, "Maker");
    EXPECT_EQ(identity->model, "M1");
    EXPECT_EQ(identity->revision, "R-2.0");
    EXPECT_EQ(identity->serialNumber, "356938035643809");
    EXPECT_EQ(identity->subscriberNumber, "+15550100");
}

TEST(ModemIdentityTest, AModemManagerThatHangsIsGivenUpAfterTheLimit)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    // The name has an owner, so calls are delivered here, but no thread processes them and no
    // reply comes. The reader has to give up by its own limit.
    FakeModemManager hung(bus.address(), { "", "", "", "", {} }, false);
    ASSERT_TRUE(hung.ok());
    EXPECT_FALSE(readModemIdentity(300ms).has_value());
}

} // namespace
