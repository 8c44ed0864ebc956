/*
 * Exercises the Registry store against real database files in a fresh temporary folder. The
 * fixture opens one Registry before a test starts; values go in through setValue and come back
 * through queryValue or a watch callback, while createKey and keyExists cover the keys themselves.
 * Some tests open the same file again, from this process or from forked children, so that what
 * they read has passed through the database and not just through one object. The last test also
 * swaps the process-wide machine registry, which lies outside the fixture and has to be put back.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <memory>
#include <chrono>

#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/pp-registry-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        m_file = m_dir / "registry.sqlite";
        m_registry = open();
    }
    void TearDown() override
    {
        // The Registry goes before the folder, so that it does not outlive the file it was opened
        // on.
        m_registry.reset();
        fs::remove_all(m_dir);
    }
    // Opens the fixture's file anew on each call. A failure is recorded without ending the test
    // and the caller gets a null pointer, because a function that returns a value cannot use the
    // ASSERT macros.
    std::unique_ptr<Registry> open()
    {
        auto opened = Registry::open(m_file);
        EXPECT_TRUE(opened.ok()) << (opened ? "" : opened.error());
        return opened ? std::move(opened).value() : nullptr;
    }

    fs::path m_dir;
    fs::path m_file;
    std::unique_ptr<Registry> m_registry;
};

TEST_F(RegistryTest, ValuesKeepTheirTypeAndSurviveReopening)
{
    // Nine UTF-16 units: the emoji takes two, and the last is a high surrogate without its
    // partner. That unit has no valid UTF-8 form, so a store that converted strictly would fail or
    // alter it. It is built from a char16_t because an escape in a literal may not name a
    // surrogate.
    const WString text = u"caf\u00e9 \U0001F600 " + WString(std::u16string(1, char16_t(0xD800)));
    ASSERT_TRUE(m_registry->setValue(u"Software\\Corvane\\Pictapost", u"server_url", text).ok());
    ASSERT_TRUE(m_registry->setValue(u"Software\\Corvane\\Pictapost\\options", u"image_size", 0xFFFFFFFFu).ok());
    ASSERT_TRUE(m_registry->setValue(u"Software\\Corvane\\Pictapost\\options", u"image_size", 3u).ok()) << "overwrite";

    // The new Registry is opened before the assignment destroys the old one, so for a moment both
    // have the file open. The reads below then go through an object that was never given these
    // values.
    m_registry = open();
    auto url = m_registry->queryValue(u"Software\\Corvane\\Pictapost", u"server_url");
    ASSERT_TRUE(url.ok());
    ASSERT_NE(url->text(), nullptr) << "a text must read back as a text";
    EXPECT_EQ(*url->text(), text) << "text must come back unit for unit, lone surrogate included";
    auto size = m_registry->queryValue(u"Software\\Corvane\\Pictapost\\options", u"image_size");
    ASSERT_TRUE(size.ok());
    ASSERT_NE(size->number(), nullptr);
    EXPECT_EQ(*size->number(), 3u);
    // A missing name under an existing key and a key that does not exist both give a failed
    // result, not an empty value.
    EXPECT_FALSE(m_registry->queryValue(u"Software\\Corvane\\Pictapost", u"missing").ok());
    EXPECT_FALSE(m_registry->queryValue(u"Software\\Nobody", u"server_url").ok());

    struct stat info {};
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the database holds stored logins";
}

TEST_F(RegistryTest, KeyPathsIgnoreCaseAndStraySeparators)
{
    ASSERT_TRUE(m_registry->setValue(u"Software\\Corvane\\Pictapost\\", u"site_ver", WString(u"7")).ok());
    // The first spelling changes only the case, the second only the separators: one leading, one
    // doubled, one trailing. The value name is asked for in capitals, so names must ignore case as
    // well.
    for (const char16_t* spelling : { u"software\\corvane\\PICTAPOST", u"\\Software\\\\Corvane\\Pictapost\\" }) {
        auto value = m_registry->queryValue(spelling, u"SITE_VER");
        ASSERT_TRUE(value.ok()) << WString(spelling).toUtf8();
        EXPECT_EQ(*value.value().text(), u"7");
    }
    EXPECT_EQ(Registry::normalizedKey(u"\\a\\\\b\\"), u"a\\b");
}

TEST_F(RegistryTest, CreateKeyTellsNewFromExistingAndMakesParents)
{
    auto first = m_registry->createKey(u"A\\B\\C");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), KeyDisposition::CreatedNew);
    // The lower-case path must reach the key made above instead of creating a second one beside
    // it.
    auto again = m_registry->createKey(u"a\\b\\c");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), KeyDisposition::OpenedExisting);
    EXPECT_TRUE(m_registry->keyExists(u"A"));
    EXPECT_TRUE(m_registry->keyExists(u"A\\B"));
    EXPECT_FALSE(m_registry->keyExists(u"A\\B\\C\\D"));

    ASSERT_TRUE(m_registry->setValue(u"X\\Y", u"n", 1u).ok());
    EXPECT_TRUE(m_registry->keyExists(u"X")) << "a write creates the parents of its key";
    auto existing = m_registry->createKey(u"X\\Y");
    ASSERT_TRUE(existing.ok());
    EXPECT_EQ(existing.value(), KeyDisposition::OpenedExisting);
}

TEST_F(RegistryTest, UnusableDatabaseIsAnErrorNotACrash)
{
    fs::create_directories(m_dir / "folder.sqlite");
    EXPECT_FALSE(Registry::open(m_dir / "folder.sqlite").ok());
    // These 8192 bytes are readable but are no database, so open has to look at the content to
    // notice; finding that the file exists is not enough.
    std::string garbage(8192, 'x');
    FILE* file = std::fopen((m_dir / "garbage.sqlite").c_str(), "wb");
    std::fwrite(garbage.data(), 1, garbage.size(), file);
    std::fclose(file);
    EXPECT_FALSE(Registry::open(m_dir / "garbage.sqlite").ok());
}

TEST_F(RegistryTest, WatchSeesWritesToItsKeyAndBelowUntilItEnds)
{
    std::vector<std::pair<WString, WString>> seen;
    {
        // The callback writes to seen by reference, which is why seen is declared outside the
        // block that ends the watch.
        RegistryWatch watch = m_registry->watch(u"ControlPanel\\VibeTonz",
            [&seen](const WString& key, const WString& name) { seen.emplace_back(key, name); });
        // The callback gets the key as the writer spelled it, not as the watch was set up, so the
        // first expected entry is in lower case.
        ASSERT_TRUE(m_registry->setValue(u"controlpanel\\vibetonz", u"Enabled", 1u).ok());
        ASSERT_TRUE(m_registry->setValue(u"ControlPanel\\VibeTonz\\Sub", u"Level", 2u).ok());
        // This key begins with the same characters as the watched one but is its sibling, so a
        // match has to end at a separator. The parent key written next lies above the watch and is
        // not reported either.
        ASSERT_TRUE(m_registry->setValue(u"ControlPanel\\VibeTonzExtra", u"Other", 3u).ok());
        ASSERT_TRUE(m_registry->setValue(u"ControlPanel", u"Parent", 4u).ok());
        // The registration moves to the new object, so AfterMove is still delivered. Both objects
        // go at the end of the block, and AfterEnd must then reach nobody.
        RegistryWatch moved = std::move(watch);
        ASSERT_TRUE(m_registry->setValue(u"ControlPanel\\VibeTonz", u"AfterMove", 5u).ok());
    }
    ASSERT_TRUE(m_registry->setValue(u"ControlPanel\\VibeTonz", u"AfterEnd", 6u).ok());
    std::vector<std::pair<WString, WString>> expected = {
        { u"controlpanel\\vibetonz", u"Enabled" },
        { u"ControlPanel\\VibeTonz\\Sub", u"Level" },
        { u"ControlPanel\\VibeTonz", u"AfterMove" },
    };
    // Comparing the whole list also checks the order and that no write is reported twice.
    EXPECT_EQ(seen, expected);
}

// The haptics end their watch on the UI thread while another thread may be writing: ending
// it must wait for a callback under way, and none may start afterwards.
TEST_F(RegistryTest, EndingAWatchWaitsForItsRunningCallbackAndStopsFurtherOnes)
{
    std::atomic<bool> entered = false, finished = false;
    std::atomic<int> calls = 0;
    auto watch = std::make_unique<RegistryWatch>(m_registry->watch(u"K", [&](const WString&, const WString&) {
        // entered is set before the sleep and finished after it, so the main thread ends the watch
        // within these 150 ms. A reset that returned at once would find finished still false.
        ++calls;
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        finished = true;
    }));
    std::thread writer([&] { ASSERT_TRUE(m_registry->setValue(u"K", u"v", 1u).ok()); });
    // Without this wait the watch could end before the writer got to its callback, and the test
    // would prove nothing.
    while (!entered)
        std::this_thread::yield();
    watch.reset();
    EXPECT_TRUE(finished) << "the watch ended while its callback was still running";
    writer.join();
    ASSERT_TRUE(m_registry->setValue(u"K", u"v", 2u).ok());
    EXPECT_EQ(calls, 1);
}

TEST_F(RegistryTest, CallbackMayUseTheRegistry)
{
    std::atomic<int> calls = 0;
    RegistryWatch watch = m_registry->watch(u"K", [&](const WString&, const WString&) {
        ++calls;
        // The value being announced must already be readable from inside the callback. The write
        // after it goes to a key outside the watch, so it does not call back again and calls stays
        // at 1.
        EXPECT_TRUE(m_registry->queryValue(u"K", u"v").ok());
        (void)m_registry->setValue(u"Other", u"v", 1u); // that a write from a callback does not deadlock is the test
    });
    ASSERT_TRUE(m_registry->setValue(u"K", u"v", 1u).ok());
    EXPECT_EQ(calls, 1);
}

TEST_F(RegistryTest, ConcurrentThreadsAndProcessesLoseNoWrite)
{
    constexpr int kWorkers = 4;
    constexpr int kWrites = 50;
    std::vector<pid_t> children;
    // The children are forked before this test starts its threads: a fork copies only the calling
    // thread, and a lock held by another one would stay locked in the child.
    for (int child = 0; child < kWorkers; ++child) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // The child opens its own Registry because an SQLite connection must not be carried
            // across a fork. It leaves through _exit, so neither the fixture's TearDown nor the
            // rest of the test runs in it.
            auto registry = Registry::open(m_file);
            bool ok = registry.ok();
            for (int i = 0; ok && i < kWrites; ++i)
                ok = registry.value()->setValue(WString::format(u"proc%d", child), WString::format(u"v%d", i), uint32_t(i)).ok();
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < kWorkers; ++t) {
        // t is captured by value since the loop goes on changing it; the references stay valid
        // because the threads are joined before these locals go.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                if (!m_registry->setValue(WString::format(u"thread%d", t), WString::format(u"v%d", i), WString::format(u"%d", i)).ok())
                    ++failures;
                if (!m_registry->queryValue(WString::format(u"thread%d", t), WString::format(u"v%d", i)).ok())
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writing process failed";
    }
    EXPECT_EQ(failures, 0);
    // Four workers with 50 writes each on both sides make 400 values. The numbers came from the
    // children and the texts from the threads, so reading the numbers through m_registry shows
    // that it sees other processes' writes.
    for (int w = 0; w < kWorkers; ++w) {
        for (int i = 0; i < kWrites; ++i) {
            auto number = m_registry->queryValue(WString::format(u"proc%d", w), WString::format(u"v%d", i));
            ASSERT_TRUE(number.ok()) << w << "/" << i;
            EXPECT_EQ(*number.value().number(), uint32_t(i));
            auto text = m_registry->queryValue(WString::format(u"thread%d", w), WString::format(u"v%d", i));
            ASSERT_TRUE(text.ok());
            EXPECT_EQ(*text.value().text(), WString::format(u"%d", i));
        }
    }
}

TEST_F(RegistryTest, TheMachineRegistryCanBeReplacedAndHoldsTheSystemLanguage)
{
    ::setenv("PICTAPOST_CONFIG_DIR", m_dir.c_str(), 1); // where the machine's own database opens
    ASSERT_TRUE(m_registry->setValue(u"MUI", kSystemLanguageValue, uint32_t(1049)).ok());
    Registry::setLocalMachine(m_registry.get());
    auto language = Registry::localMachine().queryValue(kSystemLanguageKey, kSystemLanguageValue);
    ASSERT_TRUE(language.ok()) << "\\MUI names the key MUI";
    ASSERT_NE(language->number(), nullptr);
    EXPECT_EQ(*language->number(), 1049u);
    // The fixture still owns the registry passed in as a plain pointer, so it has to be taken out
    // before TearDown destroys it, or localMachine() would refer to a dead object.
    Registry::setLocalMachine(nullptr);
    EXPECT_NE(&Registry::localMachine(), m_registry.get()) << "the machine's own database is back";
    // The language was written to registry.sqlite, while this lookup goes to machine.sqlite in the
    // same folder, so it must find nothing.
    EXPECT_FALSE(Registry::localMachine().queryValue(kSystemLanguageKey, kSystemLanguageValue).ok());
    EXPECT_TRUE(fs::exists(m_dir / "machine.sqlite"));
}
