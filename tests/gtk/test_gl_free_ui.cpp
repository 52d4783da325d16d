/*
 * Opens a GlFreeUiScope over two environment variables and reads them back inside the scope, after
 * close() and after the destructor. Both an unset and a set variable are tried, since giving back
 * an unset one means removing it.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/gtk/gl_free_ui.h"

namespace tressio::shell::gtk {
namespace {

std::optional<std::string> variable(const char* name) {
    // A null from getenv becomes nullopt, so an unset variable and one set to empty text compare
    // as different.
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void put(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// The user's own value of each variable, or none, comes back unchanged when the scope ends.
TEST(GlFreeUiScope, SwitchesGlOffAndGivesTheUsersEnvironmentBack) {
    for (const std::optional<std::string>& users : {std::optional<std::string>(), std::optional<std::string>("gles")}) {
        SCOPED_TRACE(users.value_or("(unset)"));
        put("GDK_GL", users);
        put("__EGL_VENDOR_LIBRARY_FILENAMES", users);
        {
            GlFreeUiScope scope;
            EXPECT_EQ(variable("GDK_GL"), "disable");
            EXPECT_EQ(variable("__EGL_VENDOR_LIBRARY_FILENAMES"), "/dev/null");
            scope.close();
            EXPECT_EQ(variable("GDK_GL"), users);
            EXPECT_EQ(variable("__EGL_VENDOR_LIBRARY_FILENAMES"), users);
            // A value the program sets later is the program's to keep.
            ::setenv("GDK_GL", "later", 1);
        }
        // The destructor that runs after close() must not restore a second time, or "later" would
        // be lost.
        EXPECT_EQ(variable("GDK_GL"), "later");
        EXPECT_EQ(variable("__EGL_VENDOR_LIBRARY_FILENAMES"), users);
        {
            // With no close() call, the destructor alone has to give "later" back.
            GlFreeUiScope unclosed;
        }
        EXPECT_EQ(variable("GDK_GL"), "later");
    }
    ::unsetenv("GDK_GL");
    ::unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
}

}  // namespace
}  // namespace tressio::shell::gtk
