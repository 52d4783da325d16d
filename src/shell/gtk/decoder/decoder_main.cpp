// tressio-image-decoder: decodes one image for the program, in a process of its own that the
// program starts with limits on its processor time and memory (decoder_protocol.h says how
// they talk). The decoders are large libraries fed whatever a page sends: whatever they do
// with it, the program's window is not held up and its memory is not taken.

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/decoder/bounded_loader.h"
#include "shell/gtk/decoder/decoder_protocol.h"

namespace {

using namespace tressio::shell::gtk::decoder;

bool write_fully(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

int answer_error(char tag, std::string_view text) {
    return write_fully(&tag, 1) && write_fully(text.data(), text.size()) ? 0 : 1;
}

// Up to the longest input the program sends, and one byte more to tell it was longer.
std::vector<std::uint8_t> read_input() {
    std::vector<std::uint8_t> input;
    const std::size_t most = sizeof(std::int64_t) + max_encoded_size + 1;
    std::uint8_t chunk[64 * 1024];
    while (input.size() < most) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        input.insert(input.end(), chunk, chunk + got);
    }
    return input;
}

// Whether a failed decode failed for memory: libraries report an allocation refused at the
// address-space limit as an error of their own ("Error displaying image"), so a failure after
// the process had come within reach of its limit (more than half of it mapped) is taken as one.
bool failed_for_memory(Refusal refusal) {
    if (refusal == Refusal::out_of_memory)
        return true;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    std::ifstream status("/proc/self/status");
    unsigned long long peak_kib = 0;
    for (std::string line; std::getline(status, line);) {
        if (std::sscanf(line.c_str(), "VmPeak: %llu kB", &peak_kib) == 1)
            break;
    }
    return peak_kib * 1024 > limit.rlim_cur / 2;
}

}  // namespace

int main() {
    const std::vector<std::uint8_t> input = read_input();
    if (input.size() < sizeof(std::int64_t) || input.size() > sizeof(std::int64_t) + max_encoded_size)
        return answer_error(error_tag, "malformed request");
    std::int64_t max_pixels = 0;
    std::memcpy(&max_pixels, input.data(), sizeof max_pixels);

    BoundedLoader loader(max_pixels);
    const std::span<const std::uint8_t> encoded(input.data() + sizeof max_pixels, input.size() - sizeof max_pixels);
    const tressio::Status written = loader.write(encoded);
    auto decoded = written ? loader.finish() : tressio::Result<tressio::shell::gtk::RefPtr<GdkPixbuf>>(written.error());
    if (!decoded)
        return answer_error(failed_for_memory(loader.refusal()) ? memory_tag : error_tag, decoded.error().text);

    GdkPixbuf* pixbuf = decoded->get();
    const std::uint32_t size[2] = {static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)),
                                   static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf))};
    if (!write_fully(&image_tag, 1) || !write_fully(size, sizeof size))
        return 1;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (std::uint32_t y = 0; y < size[1]; ++y) {
        if (!write_fully(pixels + static_cast<std::ptrdiff_t>(y) * stride, std::size_t{size[0]} * 4))
            return 1;
    }
    return 0;
}
