// The keyring library: the desktop keyring (Secret Service) through libsecret, opened by
// DataProtection when it first needs the key.

#include "platform/protect/KeyringAccess.h"

#include <libsecret/secret.h>

#include <cstring>

namespace {

// The schema name and the "purpose" attribute together identify the stored entry, so changing
// either leaves a key stored earlier unfound. The attribute with a null name ends the list.
const SecretSchema* keyringSchema()
{
    static const SecretSchema schema = {
        "org.pictapost.UserKey", SECRET_SCHEMA_NONE,
        { { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
    };
    return &schema;
}
constexpr const char* kKeyringPurpose = "data-protection";

// One keyring call, run on a private main context and abandoned after `timeout`, so a
// missing or stuck bus never hangs the caller. The state outlives an abandoned call: its
// answer would arrive on a context nobody iterates any more.
struct KeyringCall {
    bool done = false;
    gchar* password = nullptr;
    gboolean stored = FALSE;
    GError* error = nullptr;
};

// `start` begins one asynchronous libsecret call, whose callback fills `call` and sets `done`
// last. A finished call is returned and belongs to the caller, who ends it with freeCall; a
// timeout gives nullptr.
template<typename Start>
KeyringCall* runKeyringCall(std::chrono::milliseconds timeout, Start start)
{
    auto* call = new KeyringCall;
    GMainContext* context = g_main_context_new();
    // GLib delivers an asynchronous result on the context that was the thread's default when the
    // operation began, so this must come before start(), or the loop below would not see the
    // answer.
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    start(cancellable, call);
    bool timedOut = false;
    GSource* timer = g_timeout_source_new(guint(timeout.count()));
    g_source_set_callback(
        timer, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; },
        &timedOut, nullptr);
    // The timer sits on the same context as the call, so a blocking iteration wakes at the limit
    // even when the keyring sends nothing.
    g_source_attach(timer, context);
    while (!call->done && !timedOut)
        g_main_context_iteration(context, TRUE);
    // The timer's callback holds the address of the local `timedOut`, so the timer must go before
    // this function returns.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context);
    // `done` decides, not `timedOut`: an answer that arrives in the same round as the timer still
    // counts.
    KeyringCall* answer = call->done ? call : nullptr;
    if (!answer)
        g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    g_main_context_unref(context);
    return answer;
}

void freeCall(KeyringCall* call)
{
    if (!call)
        return;
    if (call->password)
        secret_password_free(call->password);
    if (call->error)
        g_error_free(call->error);
    delete call;
}

std::optional<std::string> lookUpText(std::chrono::milliseconds timeout)
{
    KeyringCall* call = runKeyringCall(timeout, [](GCancellable* cancellable, KeyringCall* call) {
        secret_password_lookup(keyringSchema(), cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* call = static_cast<KeyringCall*>(data);
                call->password = secret_password_lookup_finish(result, &call->error);
                call->done = true;
            },
            call, "purpose", kKeyringPurpose, nullptr);
    });
    std::optional<std::string> text;
    // No password and no error means the keyring answered without such an entry, which becomes "";
    // an error or a timeout leaves nullopt. So the caller can tell an absent key from a silent
    // keyring.
    if (call && !call->error)
        text = call->password ? std::string(call->password) : std::string();
    freeCall(call);
    return text;
}

bool storeText(const std::string& text, std::chrono::milliseconds timeout)
{
    KeyringCall* call = runKeyringCall(timeout, [&text](GCancellable* cancellable, KeyringCall* call) {
        secret_password_store(keyringSchema(), SECRET_COLLECTION_DEFAULT, "Pictapost data protection key",
            text.c_str(), cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* call = static_cast<KeyringCall*>(data);
                call->stored = secret_password_store_finish(result, &call->error);
                call->done = true;
            },
            call, "purpose", kKeyringPurpose, nullptr);
    });
    bool stored = call && call->stored && !call->error;
    freeCall(call);
    return stored;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const KeyringEntry* pictapostKeyringLibrary()
{
    static constexpr KeyringEntry kEntry { kKeyringLibraryVersion, &lookUpText, &storeText };
    return &kEntry;
}
