// Runs in each web process. For every frame of every page it installs the script bridge
// before the frame's own scripts run, and forwards each call to the UI process together
// with the address of the frame that made it, read at the moment of the call.

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* invoke_message = "tressio.invoke";

// Page scripts handed over by the UI process: the bridge first (a function expression
// taking the native entry), then the services' page-side interfaces.
std::vector<std::string> g_page_scripts;

template <typename T>
struct GObjectHolder {
    T* object;
    explicit GObjectHolder(T* adopted) : object(adopted) {}
    GObjectHolder(const GObjectHolder&) = delete;
    GObjectHolder& operator=(const GObjectHolder&) = delete;
    ~GObjectHolder() {
        if (object)
            g_object_unref(object);
    }
};

// What the native entry of one frame needs at call time.
struct FrameEntry {
    GObjectHolder<WebKitWebPage> page;
    GObjectHolder<WebKitFrame> frame;
};

// One call in flight: the page's resolve and reject functions.
struct PendingCall {
    GObjectHolder<JSCValue> resolve;
    GObjectHolder<JSCValue> reject;
};

void settle(JSCValue* function, const char* text) {
    GObjectHolder<JSCValue> result(jsc_value_function_call(function, G_TYPE_STRING, text, G_TYPE_NONE));
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!reply) {
        settle(call->reject.object, error ? error->message : "the bridge did not answer");
        if (error)
            g_error_free(error);
        return;
    }
    GObjectHolder<WebKitUserMessage> reply_holder(reply);
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bs)"))) {
        settle(call->reject.object, "the bridge sent a malformed answer");
        return;
    }
    gboolean ok = FALSE;
    const char* text = nullptr;
    g_variant_get(parameters, "(b&s)", &ok, &text);
    settle(ok ? call->resolve.object : call->reject.object, text);
}

void native_invoke(const char* command, const char* args_json, JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* entry = static_cast<FrameEntry*>(data);
    if (!resolve || !reject || !jsc_value_is_function(resolve) || !jsc_value_is_function(reject))
        return;
    const char* uri = webkit_frame_get_uri(entry->frame.object);
    WebKitUserMessage* message = webkit_user_message_new(
        invoke_message, g_variant_new("(sss)", uri ? uri : "", command ? command : "", args_json ? args_json : ""));
    auto* call = new PendingCall{GObjectHolder<JSCValue>(JSC_VALUE(g_object_ref(resolve))),
                                 GObjectHolder<JSCValue>(JSC_VALUE(g_object_ref(reject)))};
    webkit_web_page_send_message_to_view(entry->page.object, message, nullptr, on_reply, call);
}

void free_frame_entry(gpointer data) {
    delete static_cast<FrameEntry*>(data);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (g_page_scripts.empty())
        return;
    GObjectHolder<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));

    auto* entry = new FrameEntry{GObjectHolder<WebKitWebPage>(WEBKIT_WEB_PAGE(g_object_ref(page))),
                                 GObjectHolder<WebKitFrame>(WEBKIT_FRAME(g_object_ref(frame)))};
    GObjectHolder<JSCValue> native(jsc_value_new_function(context.object, nullptr, G_CALLBACK(native_invoke), entry,
                                                          free_frame_entry, G_TYPE_NONE, 4, G_TYPE_STRING,
                                                          G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE));

    const std::string& bridge = g_page_scripts.front();
    GObjectHolder<JSCValue> install(
        jsc_context_evaluate(context.object, bridge.data(), static_cast<gssize>(bridge.size())));
    if (install.object && jsc_value_is_function(install.object)) {
        GObjectHolder<JSCValue> installed(
            jsc_value_function_call(install.object, JSC_TYPE_VALUE, native.object, G_TYPE_NONE));
    }
    for (std::size_t i = 1; i < g_page_scripts.size(); ++i) {
        const std::string& script = g_page_scripts[i];
        GObjectHolder<JSCValue> result(
            jsc_context_evaluate(context.object, script.data(), static_cast<gssize>(script.size())));
    }
    jsc_context_clear_exception(context.object);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* user_data) {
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
