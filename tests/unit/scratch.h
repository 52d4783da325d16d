#pragma once

// Scratch files and process settings for unit tests, each put back when its scope ends,
// and a reader for the diagnostic log.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tressio::test {

// Sets (or, given nothing, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        set(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { set(m_old); }

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;
    ~ScopedCwd() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

// A fresh directory under /tmp, removed with everything in it at the end of the scope.
// Death tests run their statement in a re-executed copy of the test binary, which sets
// its fixture up again: that child adopts its parent's directory (handed down through
// the environment) so that the parent sees what the child wrote, and leaves it in place.
class ScratchDir {
public:
    ScratchDir() {
        if (const char* inherited = std::getenv(inherited_variable)) {
            m_path = inherited;
            return;
        }
        std::string pattern = "/tmp/tressio-unit-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            ADD_FAILURE() << "mkdtemp failed";
        m_path = pattern;
        m_owner = true;
        ::setenv(inherited_variable, m_path.c_str(), 1);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        if (!m_owner)
            return;
        ::unsetenv(inherited_variable);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    static constexpr const char* inherited_variable = "TRESSIO_UNIT_SCRATCH";
    std::filesystem::path m_path;
    bool m_owner = false;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Permission bits only.
inline mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline constexpr const char* log_file_name = "tressio-desktop.log";

struct LogEntry {
    long long seconds = 0;
    std::string message;
};

namespace detail {

// Length of a "[unix S]  " entry head at `at`, or 0 when there is none.
inline std::size_t entry_head_length(const std::string& text, std::size_t at) {
    constexpr std::string_view open = "[unix ";
    if (text.compare(at, open.size(), open) != 0)
        return 0;
    std::size_t pos = at + open.size();
    std::size_t digits = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        ++pos;
    if (pos == digits || text.compare(pos, 3, "]  ") != 0)
        return 0;
    return pos + 3 - at;
}

}  // namespace detail

// Splits log text into its entries; an entry's message may span several physical lines.
// Reports a test failure for text that is not a sequence of whole entries.
inline std::vector<LogEntry> parse_log(const std::string& text) {
    std::vector<LogEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t head = detail::entry_head_length(text, pos);
        if (head == 0) {
            ADD_FAILURE() << "no entry head at offset " << pos << " of the log:\n" << text;
            break;
        }
        std::size_t body = pos + head;
        std::size_t end = body;
        for (;;) {
            end = text.find('\n', end);
            if (end == std::string::npos) {
                ADD_FAILURE() << "the log's last entry has no line feed:\n" << text;
                return entries;
            }
            if (end + 1 == text.size() || detail::entry_head_length(text, end + 1) != 0)
                break;
            ++end;
        }
        entries.push_back({std::stoll(text.substr(pos + 6, head - 9)), text.substr(body, end - body)});
        pos = end + 1;
    }
    return entries;
}

// The messages of the log in `dir`; none when there is no log file.
inline std::vector<std::string> log_messages(const std::filesystem::path& dir) {
    std::vector<std::string> messages;
    for (LogEntry& entry : parse_log(read_file(dir / log_file_name)))
        messages.push_back(std::move(entry.message));
    return messages;
}

}  // namespace tressio::test
