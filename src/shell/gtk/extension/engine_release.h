#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace tressio::shell::gtk {

// What the web process gives back when its watch finds old documents piling up: the engine's
// own release when this engine version has it, else a full collection of the script heap.
enum class EngineRelease { engine, collection };

// Which of the two this engine offers; looked up once.
EngineRelease engine_release_kind();

// Gives memory back now, on the web process's main thread. `context` is any of its pages'
// script contexts: one script engine serves them all.
void release_engine_memory(JSGlobalContextRef context);

}  // namespace tressio::shell::gtk
