#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/services/image_codec.h"

namespace tressio::shell::gtk {

inline constexpr std::string_view image_decoder_name = "tressio-image-decoder";

// The bounds one decode runs within, in its own process.
struct DecodeBounds {
    std::chrono::seconds processor_time{5};
    std::chrono::seconds wall_time{10};
    std::uint64_t memory_mib = 1024;  // the process's address space
};

// Decodes images in tressio-image-decoder processes, a few at a time, each within `bounds`:
// a decode past one of them is refused with an error that names it, and its process is ended.
// The window's thread only starts the process, writes the encoded bytes and reads the pixels.
class WorkerCodec final : public services::ImageCodec {
public:
    // At most this many decoders run at once; this many more decodes may wait their turn.
    static constexpr std::size_t running_at_most = 2;
    static constexpr std::size_t waiting_at_most = 32;

    // `decoder`: the helper program's path; empty when it was not found, and then every
    // decode is refused.
    WorkerCodec(std::string decoder, DecodeBounds bounds);
    ~WorkerCodec() override;
    WorkerCodec(const WorkerCodec&) = delete;
    WorkerCodec& operator=(const WorkerCodec&) = delete;

    void decode(std::vector<std::uint8_t> bytes, std::int64_t max_pixels, Decoded done) override;
    void load(const std::string& path, std::int64_t max_pixels, Decoded done) override;
    const std::string& decoder() const { return m_decoder; }

private:
    struct Job;
    void start_next();
    void finished(Job& job, Result<Image> image);

    std::string m_decoder;
    DecodeBounds m_bounds;
    std::deque<std::unique_ptr<Job>> m_waiting;
    std::list<std::unique_ptr<Job>> m_running;
};

}  // namespace tressio::shell::gtk
