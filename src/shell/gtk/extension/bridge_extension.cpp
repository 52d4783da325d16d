// Runs in each web process. It installs the script bridge in every document of every
// frame before the document's own scripts run, and forwards each call to the UI process
// with the identity of the document that made it.
//
// Who calls is a document, not a frame: a frame outlives its documents, and while a
// navigation is pending the frame already reports the destination's address although the
// old document still runs. So the address and security origin are read once, when the
// bridge is installed in a fresh document (nothing of the page has run yet), and a call is
// sent with that identity only while its document is still the frame's current one. A
// call from any other document (a kept function of an earlier one) is sent with no
// identity, which no grant accepts.
//
// Each document's entry also has a number that goes with each of its calls. The window
// records it with the document's event listeners and sends their events back addressed to
// it; the extension hands an event to that document's dispatcher only while the document is
// still its frame's current one, so no other document (a page that framed it, or one that
// replaced it) ever sees the event.

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/gtk/extension/memory_watch.h"
#include "shell/gtk/extension_messages.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/host/bridge_limits.h"

namespace {

using tressio::shell::max_argument_bytes;
using tressio::shell::max_command_bytes;
using tressio::shell::gtk::document_replaced_message;
using tressio::shell::gtk::document_replaced_parameters;
using tressio::shell::gtk::event_document_parameters;
using tressio::shell::gtk::event_message;
using tressio::shell::gtk::event_parameters;
using tressio::shell::gtk::GBytesPtr;
using tressio::shell::gtk::GVariantPtr;
using tressio::shell::gtk::input_message;
using tressio::shell::gtk::input_parameters;
using tressio::shell::gtk::invoke_message;
using tressio::shell::gtk::invoke_parameters;
using tressio::shell::gtk::RefPtr;
using tressio::shell::gtk::release_memory_message;
using tressio::shell::gtk::reply_parameters;

constexpr const char* opaque_origin = "null";

// Page scripts handed over by the UI process: the bridge first (a function expression
// taking the native entry and returning the document's event dispatcher, or false when the
// window already has the bridge), then the services' page-side interfaces.
std::vector<std::string> g_page_scripts;

struct DocumentIdentity {
    std::string url;
    std::string origin = opaque_origin;
};

// The bridge's native entry in one document.
struct BridgeEntry {
    RefPtr<WebKitWebPage> page;
    RefPtr<WebKitFrame> frame;
    DocumentIdentity identity;
    std::uint64_t id = 0;
    // The document's event dispatcher; weak, as the document's own objects must not be
    // kept alive by the entry that lives as long as they do.
    RefPtr<JSCWeakValue> dispatcher{};
};

// Each frame's most recently installed entry, to recognise a document that takes over
// the window object of the frame's initial empty document.
std::unordered_map<guint64, BridgeEntry*> g_last_entry;

// Every live entry by its number. Numbers are not reused while the process lives, and start
// at a random point so that those of a later web process of the same window differ too.
std::unordered_map<std::uint64_t, BridgeEntry*> g_entries;
std::uint64_t g_next_id = (static_cast<std::uint64_t>(g_random_int()) << 32) | 1;

// One call in flight: the page's resolve and reject functions.
struct PendingCall {
    RefPtr<JSCValue> resolve;
    RefPtr<JSCValue> reject;
};

void settle(JSCValue* function, const char* text) {
    RefPtr<JSCValue>::adopt(jsc_value_function_call(function, G_TYPE_STRING, text, G_TYPE_NONE));
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    tressio::shell::gtk::GErrorOut error;
    auto reply = RefPtr<WebKitUserMessage>::adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.receive()));
    if (!reply) {
        settle(call->reject.get(), error ? error.to_error().text.c_str() : "the bridge did not answer");
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply.get());
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(reply_parameters.type))) {
        settle(call->reject.get(), "the bridge sent a malformed answer");
        return;
    }
    gboolean ok = FALSE;
    const char* text = nullptr;
    g_variant_get(parameters, reply_parameters.format, &ok, &text);
    settle(ok ? call->resolve.get() : call->reject.get(), text);
}

// The bytes of a script string, whole: a NUL inside stays in. Anything else is empty.
GBytesPtr string_bytes(JSCValue* value) {
    if (!value || !jsc_value_is_string(value))
        return GBytesPtr(g_bytes_new(nullptr, 0));
    return GBytesPtr(jsc_value_to_string_as_bytes(value));
}

// At most `limit` bytes of them.
GVariant* byte_array(const GBytesPtr& bytes, gsize limit) {
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes.get(), &size);
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, std::min(size, limit), 1);
}

// Whether `context` is the frame's current script context, i.e. belongs to its current document.
bool is_current_context(const BridgeEntry& entry, JSCContext* context) {
    auto current = RefPtr<JSCContext>::adopt(
        webkit_frame_get_js_context_for_script_world(entry.frame.get(), webkit_script_world_get_default()));
    return context && context == current.get();
}

void native_invoke(JSCValue* command, JSCValue* args, JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* entry = static_cast<BridgeEntry*>(data);
    if (!resolve || !reject || !jsc_value_is_function(resolve) || !jsc_value_is_function(reject))
        return;
    static const DocumentIdentity nobody;
    const bool current = is_current_context(*entry, jsc_context_get_current());
    const DocumentIdentity& caller = current ? entry->identity : nobody;
    // What is over a limit does not leave this process: the window, which checks the caller
    // first, sees a name one byte too long, and the length of argument text held back.
    GBytesPtr command_bytes = string_bytes(command);
    GBytesPtr args_bytes = string_bytes(args);
    const gsize args_length = g_bytes_get_size(args_bytes.get());
    const gsize args_sent = args_length > max_argument_bytes ? 0 : args_length;
    WebKitUserMessage* message = webkit_user_message_new(
        invoke_message, g_variant_new(invoke_parameters.format, static_cast<guint64>(current ? entry->id : 0), caller.url.c_str(),
                                      caller.origin.c_str(), byte_array(command_bytes, max_command_bytes + 1),
                                      byte_array(args_bytes, args_sent),
                                      static_cast<guint64>(args_sent == args_length ? 0 : args_length)));
    auto* call = new PendingCall{RefPtr<JSCValue>::retain(resolve), RefPtr<JSCValue>::retain(reject)};
    webkit_web_page_send_message_to_view(entry->page.get(), message, nullptr, on_reply, call);
}

void free_entry(gpointer data) {
    auto* entry = static_cast<BridgeEntry*>(data);
    auto last = g_last_entry.find(webkit_frame_get_id(entry->frame.get()));
    if (last != g_last_entry.end() && last->second == entry)
        g_last_entry.erase(last);
    g_entries.erase(entry->id);
    delete entry;
}

// Read before any of the page's scripts has run in this document, so the page cannot
// have replaced what answers.
DocumentIdentity read_identity(JSCContext* context) {
    constexpr std::string_view script = "[String(document.URL), String(self.origin)]";
    auto pair = RefPtr<JSCValue>::adopt(jsc_context_evaluate(context, script.data(), script.size()));
    DocumentIdentity identity;
    if (!pair || !jsc_value_is_array(pair.get()))
        return identity;
    auto url = RefPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(pair.get(), 0));
    auto origin = RefPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(pair.get(), 1));
    tressio::shell::gtk::GCharPtr url_text(jsc_value_to_string(url.get()));
    tressio::shell::gtk::GCharPtr origin_text(jsc_value_to_string(origin.get()));
    if (url_text && origin_text) {
        identity.url = url_text.get();
        identity.origin = origin_text.get();
    }
    return identity;
}

// A document that takes over the window object of its frame's initial empty document
// (same origin, or the empty document's origin was opaque) finds the bridge already
// there, bound to the empty document's entry: that entry now speaks for the new document.
// Any other document that finds the bridge in place is one coming back from the page
// cache, whose own entry still holds its identity.
void adopt_identity(WebKitFrame* frame, DocumentIdentity identity) {
    auto last = g_last_entry.find(webkit_frame_get_id(frame));
    if (last == g_last_entry.end())
        return;
    DocumentIdentity& previous = last->second->identity;
    if (previous.url == "about:blank" && (previous.origin == identity.origin || previous.origin == opaque_origin))
        previous = std::move(identity);
}

// The origin of each page's top document, by the page's id.
std::unordered_map<guint64, std::string> g_top_origin;

// Whether the document is the top page's or one of its own origin's. Only the page that the
// window shows may ask to read what the user copied (and only the program's pages and the
// panel are let); a frame of another origin inside it gets no way to ask.
bool is_top_origin(WebKitWebPage* page, WebKitFrame* frame, const DocumentIdentity& identity) {
    const guint64 page_id = webkit_web_page_get_id(page);
    if (webkit_frame_is_main_frame(frame)) {
        g_top_origin[page_id] = identity.origin;
        return true;
    }
    const auto top = g_top_origin.find(page_id);
    return top != g_top_origin.end() && identity.origin != opaque_origin && top->second == identity.origin;
}

// The user's click or key reached the document of entry `data` (its number: the entry may be
// gone by then): the window hears whether the document is the top page's or of its origin,
// before any navigation the input starts asks the window. Input that reaches a document no
// longer current in its frame counts as another site's.
void native_input(gpointer data) {
    const auto found = g_entries.find(*static_cast<std::uint64_t*>(data));
    if (found == g_entries.end())
        return;
    const BridgeEntry& entry = *found->second;
    const bool shown_page = is_current_context(entry, jsc_context_get_current()) &&
                            is_top_origin(entry.page.get(), entry.frame.get(), entry.identity);
    webkit_web_page_send_message_to_view(
        entry.page.get(), webkit_user_message_new(input_message, g_variant_new(input_parameters.format, shown_page)),
        nullptr, nullptr, nullptr);
}

// What only the shown page may ask the window for: reading the clipboard, and an empty popup
// (the panel's way of printing a receipt). Other windows a frame opens go to the browser as before.
void withhold_top_page_powers(JSCContext* context) {
    constexpr std::string_view script =
        "(() => { const p = self.Clipboard && Clipboard.prototype; if (p) { delete p.read; delete p.readText; }"
        " const open = self.open, apply = Reflect.apply, text = String;"
        " if (typeof open === 'function') self.open = function (url, ...rest) {"
        " const address = url === undefined ? '' : text(url);"
        " if (address === '' || address === 'about:blank') return null;"
        " return apply(open, this, [url, ...rest]); }; })()";
    RefPtr<JSCValue>::adopt(jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size())));
}

// The frame's document that a new one with a bridge of its own replaces: the window forgets its
// event listeners now, rather than when the whole page goes.
void forget_replaced_document(WebKitWebPage* page, WebKitFrame* frame) {
    auto last = g_last_entry.find(webkit_frame_get_id(frame));
    if (last == g_last_entry.end())
        return;
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new(document_replaced_message,
                                g_variant_new(document_replaced_parameters.format, static_cast<guint64>(last->second->id))),
        nullptr, nullptr, nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (g_page_scripts.empty())
        return;
    auto context = RefPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    DocumentIdentity identity = read_identity(context.get());
    if (!is_top_origin(page, frame, identity))
        withhold_top_page_powers(context.get());

    auto* entry =
        new BridgeEntry{RefPtr<WebKitWebPage>::retain(page), RefPtr<WebKitFrame>::retain(frame), identity, g_next_id++};
    g_entries[entry->id] = entry;
    auto native = RefPtr<JSCValue>::adopt(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(native_invoke),
                                                                 entry, free_entry, G_TYPE_NONE, 4, JSC_TYPE_VALUE,
                                                                 JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));

    auto input = RefPtr<JSCValue>::adopt(jsc_value_new_function(
        context.get(), nullptr, G_CALLBACK(native_input), new std::uint64_t(entry->id),
        [](gpointer number) { delete static_cast<std::uint64_t*>(number); }, G_TYPE_NONE, 0));

    const std::string& bridge = g_page_scripts.front();
    auto install =
        RefPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), bridge.data(), static_cast<gssize>(bridge.size())));
    RefPtr<JSCValue> dispatcher;
    if (install && jsc_value_is_function(install.get())) {
        dispatcher = RefPtr<JSCValue>::adopt(jsc_value_function_call(install.get(), JSC_TYPE_VALUE, native.get(),
                                                                     JSC_TYPE_VALUE, input.get(), G_TYPE_NONE));
    }
    const bool installed = dispatcher && jsc_value_is_function(dispatcher.get());
    if (installed)
        entry->dispatcher = RefPtr<JSCWeakValue>::adopt(jsc_weak_value_new(dispatcher.get()));
    if (!installed) {
        adopt_identity(frame, std::move(identity));
        jsc_context_clear_exception(context.get());
        return;
    }
    forget_replaced_document(page, frame);
    g_last_entry[webkit_frame_get_id(frame)] = entry;
    for (std::size_t i = 1; i < g_page_scripts.size(); ++i) {
        const std::string& script = g_page_scripts[i];
        RefPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), script.data(), static_cast<gssize>(script.size())));
    }
    jsc_context_clear_exception(context.get());
}

// The ids of one document's listeners, as an array of that document's.
RefPtr<JSCValue> listener_ids(JSCContext* context, GVariant* ids) {
    gsize count = 0;
    const auto* values = static_cast<const gint64*>(g_variant_get_fixed_array(ids, &count, sizeof(gint64)));
    auto array = RefPtr<JSCValue>::adopt(jsc_value_new_array(context, G_TYPE_NONE));
    for (gsize i = 0; i < count; ++i) {
        auto id = RefPtr<JSCValue>::adopt(jsc_value_new_number(context, static_cast<double>(values[i])));
        jsc_value_object_set_property_at_index(array.get(), static_cast<guint>(i), id.get());
    }
    return array;
}

// An event for its listeners: given to the dispatcher of each document named while that
// document is its frame's current one, dropped for the others.
void deliver_event(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(event_parameters.type)))
        return;
    GVariant* documents_value = nullptr;
    const char* text = nullptr;
    g_variant_get(parameters, event_parameters.format, &documents_value, &text);
    const GVariantPtr documents(documents_value);
    GVariantIter iter;
    g_variant_iter_init(&iter, documents.get());
    while (GVariant* item = g_variant_iter_next_value(&iter)) {
        const GVariantPtr document_value(item);
        guint64 document = 0;
        GVariant* ids_value = nullptr;
        g_variant_get(item, event_document_parameters.format, &document, &ids_value);
        const GVariantPtr ids(ids_value);
        auto found = g_entries.find(document);
        if (found == g_entries.end() || !found->second->dispatcher)
            continue;
        const BridgeEntry& entry = *found->second;
        auto dispatcher = RefPtr<JSCValue>::adopt(jsc_weak_value_get_value(entry.dispatcher.get()));
        if (!dispatcher || !is_current_context(entry, jsc_value_get_context(dispatcher.get())))
            continue;
        JSCContext* context = jsc_value_get_context(dispatcher.get());
        RefPtr<JSCValue> array = listener_ids(context, ids.get());
        RefPtr<JSCValue>::adopt(
            jsc_value_function_call(dispatcher.get(), G_TYPE_STRING, text, JSC_TYPE_VALUE, array.get(), G_TYPE_NONE));
        jsc_context_clear_exception(context);
    }
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    const std::string_view name = webkit_user_message_get_name(message);
    if (name == event_message) {
        deliver_event(webkit_user_message_get_parameters(message));
        return TRUE;
    }
    if (name != release_memory_message)
        return FALSE;
    tressio::shell::gtk::release_page_memory(page);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
    tressio::shell::gtk::watch_page_memory(page);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    auto* scripts = const_cast<GVariant*>(user_data);
    if (!scripts || !g_variant_is_of_type(scripts, G_VARIANT_TYPE("as")))
        return;
    GVariantIter iter;
    g_variant_iter_init(&iter, scripts);
    const char* script = nullptr;
    while (g_variant_iter_next(&iter, "&s", &script))
        g_page_scripts.emplace_back(script);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
