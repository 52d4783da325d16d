#pragma once

// Ownership of GObjects and GLib memory. RefPtr says at construction whether it adopts a
// reference the caller already owns (adopt) or takes one of its own (retain).

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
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

struct GDBusNodeInfoDeleter {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GDBusNodeInfoDeleter>;

// Out-pointer for GError** parameters: `call(..., out.receive())`.
class GErrorOut {
public:
    GError** receive() { return &m_error; }
    ~GErrorOut() {
        if (m_error)
            g_error_free(m_error);
    }
    explicit operator bool() const { return m_error != nullptr; }
    Error to_error() const { return Error{m_error ? m_error->message : "unknown error"}; }

private:
    GError* m_error = nullptr;
};

}  // namespace tressio::shell::gtk
