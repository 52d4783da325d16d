#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tressio::shell::gtk {

// The page is painted on the CPU (see memory_settings.cpp) and handed to this process as
// plain images, so this process never draws with GL. Left alone, it would still load the GL
// driver twice over: GDK picks GL-capable X visuals when it opens the display, and the web
// context opens an EGL display. The driver (on Debian, Mesa's one library for every GPU
// and for llvmpipe, with LLVM behind it) costs about 25 MiB of memory that is never used.
//
// While this scope is open, GDK's GL is switched off and EGL finds no driver. Both are read
// once, when GDK starts and when the web context is made; when the scope closes the
// environment is as it was, so the web process (which does need EGL) and any program the
// user opens from the window start with the user's own environment.
//
// Open it before any other thread runs: adding a variable may move the environment, which
// another thread could be reading.
class GlFreeUiScope {
public:
    GlFreeUiScope();
    ~GlFreeUiScope();
    GlFreeUiScope(const GlFreeUiScope&) = delete;
    GlFreeUiScope& operator=(const GlFreeUiScope&) = delete;

    // Puts the environment back; later calls do nothing.
    void close();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace tressio::shell::gtk
