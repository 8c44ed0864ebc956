#pragma once

// The current user's registry: keys named by paths ("Software\Corvane\Pictapost\options"),
// each holding named values that are a 32-bit number or a text. Key paths are compared
// without regard to ASCII case, as on the handset; empty path components are ignored, so a
// trailing "\" names the same key. Everything lives in one SQLite database (WAL); every
// write is one transaction, so several threads and processes may use it at once.
// Writes made in this process are announced to the watches of the key and its parents.

#include "platform/base/Result.h"
#include "platform/base/WString.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A number (32-bit) or a text.
class RegistryValue {
public:
    RegistryValue(uint32_t number) : m_number(number) {}
    RegistryValue(WString text) : m_isText(true), m_text(std::move(text)) {}

    // Null when the value is of the other type.
    const uint32_t* number() const { return m_isText ? nullptr : &m_number; }
    const WString* text() const { return m_isText ? &m_text : nullptr; }

private:
    bool m_isText = false;
    uint32_t m_number = 0;
    WString m_text;
};

enum class KeyDisposition { OpenedExisting, CreatedNew };

class Registry;

// Ends its watch when destroyed; it must not outlive its registry.
class [[nodiscard]] RegistryWatch {
public:
    RegistryWatch() = default;
    RegistryWatch(RegistryWatch&& other) noexcept;
    RegistryWatch& operator=(RegistryWatch&& other) noexcept;
    ~RegistryWatch();

private:
    friend class Registry;
    RegistryWatch(Registry* registry, uint64_t id) : m_registry(registry), m_id(id) {}
    Registry* m_registry = nullptr;
    uint64_t m_id = 0;
};

// The machine-wide value of the system's language identifier (a number; 1049 is Russian).
inline constexpr char16_t kSystemLanguageKey[] = u"\\MUI";
inline constexpr char16_t kSystemLanguageValue[] = u"SysLang";

class Registry {
public:
    // The database "registry.sqlite" in paths::configFolder(), opened on first use and
    // kept for the process. When it cannot be opened every call fails.
    static Registry& currentUser();
    // The machine-wide settings ("SysLang" under "\MUI"): the database "machine.sqlite"
    // in paths::configFolder(), opened on first use, unless a test put its own in place.
    static Registry& localMachine();
    // Puts `replacement` in the machine registry's place (nullptr gives the database back);
    // it must outlive its use. User-interface thread, before the readers are made.
    static void setLocalMachine(Registry* replacement);
    static Result<std::unique_ptr<Registry>> open(const std::filesystem::path& databaseFile);
    ~Registry();

    // Creates the key and any missing parent.
    Result<KeyDisposition> createKey(const WString& key);
    bool keyExists(const WString& key);
    // An error when the key or value does not exist.
    Result<RegistryValue> queryValue(const WString& key, const WString& name);
    // Creates the key and its parents as needed.
    Status setValue(const WString& key, const WString& name, const RegistryValue& value);
    // Sets all of `values` in one transaction: afterwards either every one is stored or none.
    using NamedValue = std::pair<WString, RegistryValue>;
    Status setValues(const WString& key, const std::vector<NamedValue>& values);

    // `onChange(key, name)` runs on the writing thread after each committed write to a value
    // of `key` or of a key below it; it may not watch or unwatch from inside the call, except
    // end its own watch. Once a watch has ended (its RegistryWatch destroyed) it is never
    // called again, also not by a write on another thread that was under way.
    using ChangeCallback = std::function<void(const WString& key, const WString& name)>;
    RegistryWatch watch(const WString& key, ChangeCallback onChange);

    // Canonical form of a key path: components joined by a single "\", no leading or
    // trailing separator.
    static WString normalizedKey(const WString& key);

private:
    friend class RegistryWatch;
    struct Watcher;
    explicit Registry(sqlite3* db);
    // Never destroyed: watches and other threads may outlive static destruction order.
    // One that cannot be opened fails every call.
    static Registry* openForProcess(const std::filesystem::path& databaseFile);
    void unwatch(uint64_t id);
    void notify(const WString& key, const WString& name);

    std::mutex m_dbLock;
    sqlite3* m_db; // guarded by m_dbLock; null when the database could not be opened
    // Prepared once and kept, by their SQL text (literals); guarded by m_dbLock.
    std::map<const char*, sqlite3_stmt*> m_statements;
    std::mutex m_watchLock;
    std::vector<std::shared_ptr<Watcher>> m_watchers; // guarded by m_watchLock
    uint64_t m_nextWatchId = 1; // guarded by m_watchLock
};
