#include "shell/gtk/gl_free_ui.h"

#include <cstdlib>

namespace tressio::shell::gtk {

namespace {

// GDK 3 reads GDK_GL when it starts; libglvnd reads the list of EGL drivers on the first EGL
// call. /dev/null is a list that names no driver.
constexpr std::pair<const char*, const char*> gl_free_environment[] = {
    {"GDK_GL", "disable"},
    {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"},
};

}  // namespace

GlFreeUiScope::GlFreeUiScope() {
    for (const auto& [name, value] : gl_free_environment) {
        const char* before = std::getenv(name);
        m_saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        ::setenv(name, value, 1);
    }
}

GlFreeUiScope::~GlFreeUiScope() {
    close();
}

void GlFreeUiScope::close() {
    // Replacing a value or removing a name changes the environment in place, so this is safe
    // while other threads run.
    for (const auto& [name, before] : m_saved) {
        if (before)
            ::setenv(name.c_str(), before->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    m_saved.clear();
}

}  // namespace tressio::shell::gtk
