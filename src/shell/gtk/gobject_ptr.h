#pragma once

// Ownership of GObjects and GLib memory. RefPtr says at construction whether it adopts a
// reference the caller already owns (adopt) or takes one of its own (retain).

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shell/base/result.h"

namespace tressio::shell::gtk {

template <typename T>
class RefPtr {
public:
    RefPtr() = default;
    static RefPtr adopt(T* object) { return RefPtr(object); }
    static RefPtr retain(T* object) {
        if (object)
            g_object_ref(object);
        return RefPtr(object);
    }
    RefPtr(const RefPtr& other) : m_object(other.m_object) {
        if (m_object)
            g_object_ref(m_object);
    }
    RefPtr(RefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~RefPtr() {
        if (m_object)
            g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    T* release() { return std::exchange(m_object, nullptr); }

private:
    explicit RefPtr(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

// A GLib value that is not a GObject, owned with the function that frees it.
template <auto free_function>
struct FreeWith {
    template <typename T>
    void operator()(T* pointer) const {
        free_function(pointer);
    }
};
template <typename T, auto free_function>
using GOwnedPtr = std::unique_ptr<T, FreeWith<free_function>>;

using GCharPtr = GOwnedPtr<char, g_free>;  // memory the caller must g_free
using GErrorPtr = GOwnedPtr<GError, g_error_free>;
using GVariantPtr = GOwnedPtr<GVariant, g_variant_unref>;
using GBytesPtr = GOwnedPtr<GBytes, g_bytes_unref>;
using GVariantBuilderPtr = GOwnedPtr<GVariantBuilder, g_variant_builder_unref>;
using GDBusNodeInfoPtr = GOwnedPtr<GDBusNodeInfo, g_dbus_node_info_unref>;
using GMainLoopPtr = GOwnedPtr<GMainLoop, g_main_loop_unref>;
using GMainContextPtr = GOwnedPtr<GMainContext, g_main_context_unref>;
using GSourcePtr = GOwnedPtr<GSource, g_source_unref>;
using GUriPtr = GOwnedPtr<GUri, g_uri_unref>;

// The bytes of a GVariant byte array ("ay"), valid while the variant lives.
inline std::string_view byte_view(GVariant* bytes) {
    gsize size = 0;
    const void* data = bytes ? g_variant_get_fixed_array(bytes, &size, 1) : nullptr;
    return data ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
}

inline GVariantBuilderPtr make_variant_builder(const char* type) {
    return GVariantBuilderPtr(g_variant_builder_new(G_VARIANT_TYPE(type)));
}

// A GLib main-loop source, removed when this goes away unless the source ended itself.
class SourceId {
public:
    SourceId() = default;
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;
    ~SourceId() { reset(); }

    void reset(guint id = 0) {
        if (m_id)
            g_source_remove(m_id);
        m_id = id;
    }
    // The source returned G_SOURCE_REMOVE: GLib has already dropped it.
    void forget() { m_id = 0; }

private:
    guint m_id = 0;
};

// Out-pointer for GError** parameters: `call(..., out.receive())`.
class GErrorOut {
public:
    GErrorOut() = default;
    GErrorOut(const GErrorOut&) = delete;
    GErrorOut& operator=(const GErrorOut&) = delete;
    GError** receive() { return &m_error; }
    ~GErrorOut() {
        if (m_error)
            g_error_free(m_error);
    }
    explicit operator bool() const { return m_error != nullptr; }
    bool cancelled() const { return g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
    GError* get() const { return m_error; }
    Error to_error() const { return Error{m_error ? m_error->message : "unknown error"}; }

private:
    GError* m_error = nullptr;
};

// The text of a D-Bus error without the remote error name GDBus puts before it.
inline std::string remote_error_text(const GErrorOut& error) {
    if (error.get())
        g_dbus_error_strip_remote_error(error.get());
    return error.to_error().text;
}

// A subscription to a D-Bus signal, dropped when this goes away. GDBus calls no handler
// of a dropped subscription afterwards, so a handler may be given `this`.
class SignalSubscription {
public:
    SignalSubscription() = default;
    SignalSubscription(RefPtr<GDBusConnection> connection, guint id) : m_connection(std::move(connection)), m_id(id) {}
    SignalSubscription(SignalSubscription&& other) noexcept
        : m_connection(std::move(other.m_connection)), m_id(std::exchange(other.m_id, 0)) {}
    SignalSubscription& operator=(SignalSubscription other) noexcept {
        std::swap(m_connection, other.m_connection);
        std::swap(m_id, other.m_id);
        return *this;
    }
    ~SignalSubscription() {
        if (m_id)
            g_dbus_connection_signal_unsubscribe(m_connection.get(), m_id);
    }

private:
    RefPtr<GDBusConnection> m_connection;
    guint m_id = 0;
};

// Cancels what is still pending on it when it goes away. An asynchronous call given `this`
// must then check GErrorOut::cancelled() before touching its object.
class CancelOnDestroy {
public:
    CancelOnDestroy() : m_cancellable(RefPtr<GCancellable>::adopt(g_cancellable_new())) {}
    CancelOnDestroy(const CancelOnDestroy&) = delete;
    CancelOnDestroy& operator=(const CancelOnDestroy&) = delete;
    ~CancelOnDestroy() { g_cancellable_cancel(m_cancellable.get()); }
    GCancellable* get() const { return m_cancellable.get(); }

private:
    RefPtr<GCancellable> m_cancellable;
};

}  // namespace tressio::shell::gtk
