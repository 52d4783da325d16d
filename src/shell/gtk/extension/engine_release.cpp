#include "shell/gtk/extension/engine_release.h"

#include <dlfcn.h>

namespace tressio::shell::gtk {

namespace {

// The engine's release is the one it makes itself when the system runs short of memory: it
// drops its caches and its compiled code, collects the whole script heap at once and hands its
// allocator's free pages back. A collection alone leaves about 0.4 MiB a page load behind
// (caches, compiled code), which only this release frees. The engine does not declare it in
// its public headers, so its handler's two calls are looked up by their symbol names, which
// change with their signatures: an engine without them, or with other ones, is left to the
// collection. Both flags are `enum class : bool` in the engine; passed as bool.
using HandlerCall = void* (*)();
using ReleaseCall = void (*)(void* handler, bool critical, bool synchronous);

struct EngineCalls {
    HandlerCall handler = nullptr;
    ReleaseCall release = nullptr;
};

const EngineCalls& engine_calls() {
    static const EngineCalls calls = [] {
        EngineCalls found;
        found.handler = reinterpret_cast<HandlerCall>(::dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
        found.release = reinterpret_cast<ReleaseCall>(
            ::dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
        if (!found.handler || !found.release)
            found = {};
        return found;
    }();
    return calls;
}

using CollectionCall = void (*)(JSContextRef);

// A full collection now. The engine exports it for its tests without declaring it either; the
// public call stands in where it is missing, which only asks for a collection soon.
CollectionCall full_collection() {
    static const CollectionCall collection = [] {
        void* found = ::dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
        return found ? reinterpret_cast<CollectionCall>(found) : &JSGarbageCollect;
    }();
    return collection;
}

}  // namespace

EngineRelease engine_release_kind() {
    return engine_calls().release ? EngineRelease::engine : EngineRelease::collection;
}

void release_engine_memory(JSGlobalContextRef context) {
    if (const EngineCalls& calls = engine_calls(); calls.release) {
        calls.release(calls.handler(), /*critical=*/true, /*synchronous=*/true);
        return;
    }
    if (context)
        full_collection()(context);
}

}  // namespace tressio::shell::gtk
