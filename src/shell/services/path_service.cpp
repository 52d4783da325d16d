/*
 * Gives the page the names of standard directories and the path functions of paths.h. Each handler
 * reads its arguments, stops at the first error, and otherwise replies with the result of a
 * function that works on text alone. Two handlers need more than their arguments:
 * resolve_directory() asks the desktop port, and resolve() asks the process for its working
 * directory.
 */
#include <unistd.h>

#include <array>

#include "shell/services/builtin_services.h"
#include "shell/services/paths.h"
#include "shell/services/table_service.h"

namespace tressio::shell::services {

namespace {

struct NamedDirectory {
    std::string_view name;
    BaseDirectory directory;
};

// The names a page may ask for. The error text in resolve_directory() spells out the same list, so
// a new entry has to be added there too.
constexpr auto directory_names = std::to_array<NamedDirectory>({
    {"home", BaseDirectory::home},
    {"data", BaseDirectory::data},
    {"config", BaseDirectory::config},
    {"cache", BaseDirectory::cache},
    {"desktop", BaseDirectory::desktop},
    {"documents", BaseDirectory::documents},
    {"downloads", BaseDirectory::downloads},
    {"pictures", BaseDirectory::pictures},
    {"temp", BaseDirectory::temp},
    {"app_data", BaseDirectory::app_data},
    {"app_config", BaseDirectory::app_config},
    {"app_cache", BaseDirectory::app_cache},
    {"app_log", BaseDirectory::app_log},
});

std::string working_directory() {
    std::array<char, 4096> buffer{};
    // getcwd fails when the directory has been removed or its path does not fit the buffer. The
    // root is used then, so that resolve() still starts from an absolute path.
    return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string("/");
}

// Reads a list of strings and refuses it as a whole if one item is something else. An empty list
// is accepted: join() turns it into "." and resolve() into the working directory.
Result<std::vector<std::string>> text_list(const Args& args, std::string_view key) {
    auto list = args.required<Json::array_t>(key);
    if (!list)
        return list.error();
    std::vector<std::string> texts;
    for (const Json& item : *list) {
        if (!item.is_string())
            return args.invalid(key, "a list of strings");
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// Directory names and path arithmetic. Nothing here reads or writes a file.
class PathService final : public TableService<PathService> {
public:
    static constexpr std::string_view service_name = "path";
    static constexpr std::string_view page_property = "path";
    static std::span<const Operation<PathService>> table();

    explicit PathService(DesktopPort& desktop) : m_desktop(desktop) {}

    void resolve_directory(const Call& call, Responder& responder) {
        auto name = call.args.required<std::string>("directory");
        if (!name)
            return reply(responder, name.error());
        for (const NamedDirectory& named : directory_names) {
            if (named.name == *name) {
                // A known name can still have no directory for this user, which gets its own
                // message. Only names missing from the table reach the argument error below the
                // loop.
                const auto path = m_desktop.base_directory(named.directory, call.app.configuration().identifier);
                return path ? responder.resolve(*path)
                            : responder.reject("the desktop has no " + *name + " directory for this user");
            }
        }
        reply(responder, call.args.invalid("directory",
                                           "one of home, data, config, cache, desktop, documents, "
                                           "downloads, pictures, temp, app_data, app_config, "
                                           "app_cache, app_log"));
    }
    void resolve(const Call& call, Responder& responder) {
        auto paths = text_list(call.args, "paths");
        // The working directory is read at each call, so a change of it in the process takes
        // effect at the next one.
        reply(responder, paths ? Result<Json>(resolve_paths(*paths, working_directory())) : paths.error());
    }
    void join(const Call& call, Responder& responder) {
        auto paths = text_list(call.args, "paths");
        // Unlike resolve(), an absolute part does not start afresh: "/a" and "/b" join to "/a/b"
        // but resolve to "/b".
        reply(responder, paths ? Result<Json>(join_paths(*paths)) : paths.error());
    }
    // Makes one handler for each function from path to text. The function is a template argument,
    // so every instance has the plain handler signature the table needs.
    template <std::string (*transform)(std::string_view)>
    void on_path(const Call& call, Responder& responder) {
        auto path = call.args.required<std::string>("path");
        reply(responder, path ? Result<Json>(transform(*path)) : path.error());
    }
    void basename(const Call& call, Responder& responder) {
        auto path = call.args.required<std::string>("path");
        auto ext = call.args.optional<std::string>("ext");
        // Both arguments are checked before either is used, and an error in `path` is reported
        // first. Without `ext` the suffix is empty and nothing is cut off.
        if (!path || !ext)
            return reply(responder, !path ? path.error() : ext.error());
        responder.resolve(path_basename(*path, ext->value_or("")));
    }
    void is_absolute(const Call& call, Responder& responder) {
        auto path = call.args.required<std::string>("path");
        reply(responder, path ? Result<Json>(path_is_absolute(*path)) : path.error());
    }

private:
    // Not owned: the desktop port has to outlive the service.
    DesktopPort& m_desktop;
};

std::string dirname_of(std::string_view path) {
    return path_dirname(path);
}
std::string extname_of(std::string_view path) {
    return path_extname(path);
}

// Sits after the class and the helpers above because it takes their addresses.
constexpr Operation<PathService> path_operations[] = {
    {"resolve_directory", "resolveDirectory", &PathService::resolve_directory},
    {"resolve", "resolve", &PathService::resolve},
    {"normalize", "normalize", &PathService::on_path<normalize_path>},
    {"join", "join", &PathService::join},
    {"dirname", "dirname", &PathService::on_path<dirname_of>},
    {"extname", "extname", &PathService::on_path<extname_of>},
    {"basename", "basename", &PathService::basename},
    {"is_absolute", "isAbsolute", &PathService::is_absolute},
};

}  // namespace

std::span<const Operation<PathService>> PathService::table() {
    return path_operations;
}

std::unique_ptr<Service> make_path_service(DesktopPort& desktop) {
    return std::make_unique<PathService>(desktop);
}

}  // namespace tressio::shell::services
