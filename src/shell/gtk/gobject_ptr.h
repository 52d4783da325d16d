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

#include "shell/result.h"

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

// Memory that GLib allocated and the caller must g_free.
struct GFreeDeleter {
    void operator()(void* pointer) const { g_free(pointer); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantDeleter {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

struct GBytesDeleter {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

// The bytes of a GVariant byte array ("ay"), valid while the variant lives.
inline std::string_view byte_view(GVariant* bytes) {
    gsize size = 0;
    const void* data = bytes ? g_variant_get_fixed_array(bytes, &size, 1) : nullptr;
    return data ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
}

struct GVariantBuilderDeleter {
    void operator()(GVariantBuilder* builder) const { g_variant_builder_unref(builder); }
};
using GVariantBuilderPtr = std::unique_ptr<GVariantBuilder, GVariantBuilderDeleter>;

inline GVariantBuilderPtr make_variant_builder(const char* type) {
    return GVariantBuilderPtr(g_variant_builder_new(G_VARIANT_TYPE(type)));
}

struct GDBusNodeInfoDeleter {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GDBusNodeInfoDeleter>;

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
