/*
 * Decodes images in child processes, one process per image, held to limits on processor time,
 * address space and wall-clock time. Requests wait in a queue; while a running slot is free, the
 * oldest is launched with its input on a pipe, and the main loop goes on while the answer is read.
 * Reading the answer and then waiting for the exit lead to one place that drops the job, passes on
 * an image or an error, and launches the next. The queue and the running list have no lock, so
 * calls belong on the main loop's thread.
 */
#include "shell/gtk/image_worker.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

#include "shell/gtk/decoder/decoder_protocol.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/guard.h"

namespace tressio::shell::gtk {

namespace {

// Set in the decoder's process between fork and exec: only calls safe there.
struct ChildLimits {
    rlim_t processor_seconds;
    rlim_t address_space;
};

void limit_child(gpointer data) {
    const auto* limits = static_cast<const ChildLimits*>(data);
    // Past the soft limit the kernel sends SIGXCPU, a second later SIGKILL.
    const rlimit cpu{limits->processor_seconds, limits->processor_seconds + 1};
    // Soft and hard limits are equal, so an allocation past the bound fails in the decoder;
    // outcome() turns the resulting abort or fault into the memory error.
    const rlimit memory{limits->address_space, limits->address_space};
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_AS, &memory);
    setrlimit(RLIMIT_CORE, &no_core);
    // A decoder outlives no program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path) {
    // Only a regular file: a device, a FIFO or a socket could hold the window's thread in
    // open() or read() for good, and opening some devices does something by itself. The
    // descriptor is checked again, as the name may have changed in between.
    const Error not_regular{"not a regular file: " + path};
    const Error too_long{"the file is larger than 64 MiB: " + path};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Error{g_strerror(errno) + std::string(": ") + path};
    if (!S_ISREG(info.st_mode))
        return not_regular;
    // Should the name now lead to a FIFO, O_NONBLOCK keeps open() from waiting for a writer.
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Error{g_strerror(errno) + std::string(": ") + path};
    // The stream owns the descriptor from here on, so each return below closes it.
    auto stream = RefPtr<GInputStream>::adopt(g_unix_input_stream_new(fd, TRUE));
    // This refills info from the opened file, so the size check below is about the file that will
    // be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return not_regular;
    if (static_cast<std::uint64_t>(info.st_size) > decoder::max_encoded_size)
        return too_long;
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    for (;;) {
        GErrorOut error;
        const gssize got = g_input_stream_read(stream.get(), chunk.data(), chunk.size(), nullptr, error.receive());
        if (got < 0)
            return error.to_error();
        if (got == 0)
            return bytes;
        // A file that grows while it is read stops at the limit all the same.
        if (bytes.size() + static_cast<std::size_t>(got) > decoder::max_encoded_size)
            return too_long;
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
    }
}

// The decoder's answer on its standard output.
Result<Image> parse_answer(std::span<const std::uint8_t> out, const Error& memory_bound) {
    // An answer is one tag byte and then its body: text for an error; for an image, width and
    // height as 32-bit numbers, then four bytes per pixel. A 2 by 3 image takes 1 + 8 + 24 = 33
    // bytes.
    if (out.empty())
        return Error{"the image decoder gave no answer"};
    const std::span<const std::uint8_t> rest = out.subspan(1);
    const std::string text(rest.begin(), rest.end());
    switch (static_cast<char>(out[0])) {
        case decoder::error_tag:
            return Error{text};
        case decoder::memory_tag:
            return memory_bound;
        case decoder::image_tag:
            break;
        default:
            return Error{"the image decoder gave a malformed answer"};
    }
    std::uint32_t size[2] = {0, 0};
    if (rest.size() < sizeof size)
        return Error{"the image decoder gave a malformed answer"};
    // The sizes start one byte into the answer and may be unaligned, so they are copied out, in
    // the machine's own byte order.
    std::memcpy(size, rest.data(), sizeof size);
    const std::span<const std::uint8_t> pixels = rest.subspan(sizeof size);
    // The range checks keep the casts to int exact, and the product is taken in 64 bits: 65536 by
    // 65536 would wrap to 0 in 32 bits and match an empty body.
    if (size[0] == 0 || size[1] == 0 || size[0] > INT32_MAX || size[1] > INT32_MAX ||
        pixels.size() != std::uint64_t{size[0]} * size[1] * 4)
        return Error{"the image decoder gave a malformed answer"};
    return Image{static_cast<int>(size[0]), static_cast<int>(size[1]), {pixels.begin(), pixels.end()}};
}

}  // namespace

// Stays at one heap address from queue to end, because the timeout and the asynchronous calls hold
// plain pointers to it.
struct WorkerCodec::Job {
    WorkerCodec* codec;  // none once the codec has gone
    GBytesPtr input;  // what the decoder reads: the pixel limit, then the encoded image
    Decoded done;
    ChildLimits limits{};
    RefPtr<GSubprocess> process;
    CancelOnDestroy cancellable;
    SourceId deadline;
    // Tells the deadline's own kill from one by the kernel, as both end the decoder with SIGKILL.
    bool timed_out = false;
    GBytesPtr output;
    bool output_failed = false;

    static void on_communicated(GObject* source, GAsyncResult* result, gpointer data);
    static void on_exited(GObject* source, GAsyncResult* result, gpointer data);
    Result<Image> outcome() const;
};

WorkerCodec::WorkerCodec(std::string decoder, DecodeBounds bounds) : m_decoder(std::move(decoder)), m_bounds(bounds) {
    // A decoder that ends early closes its end of the pipe the encoded image goes down: that
    // is an error to read, not a signal that ends the program.
    std::signal(SIGPIPE, SIG_IGN);
}

// Jobs still waiting or running are dropped here without a call to their done.
WorkerCodec::~WorkerCodec() {
    for (const std::unique_ptr<Job>& job : m_running) {
        job->codec = nullptr;
        if (job->process)
            g_subprocess_force_exit(job->process.get());
    }
}

// A refusal, or a decoder that fails to start, can call done before this returns; otherwise done
// is called later from the main loop.
void WorkerCodec::decode(std::vector<std::uint8_t> bytes, std::int64_t max_pixels, Decoded done) {
    if (m_decoder.empty())
        return done(Error{"the image decoder " + std::string(image_decoder_name) + " was not found beside the program"});
    if (bytes.size() > decoder::max_encoded_size)
        return done(Error{"the image is larger than 64 MiB"});
    if (m_waiting.size() >= waiting_at_most)
        return done(Error{"too many images are waiting to be decoded: at most " + std::to_string(waiting_at_most)});
    auto job = std::make_unique<Job>();
    job->codec = this;
    job->done = std::move(done);
    // The pixel limit goes in front as eight bytes, so a 100-byte image makes 108 bytes of input.
    // The size check above counts the image alone.
    bytes.insert(bytes.begin(), sizeof max_pixels, 0);
    std::memcpy(bytes.data(), &max_pixels, sizeof max_pixels);
    job->input.reset(g_bytes_new(bytes.data(), bytes.size()));
    m_waiting.push_back(std::move(job));
    start_next();
}

// The file is read whole on the calling thread; only the decoding is asynchronous.
void WorkerCodec::load(const std::string& path, std::int64_t max_pixels, Decoded done) {
    Result<std::vector<std::uint8_t>> bytes = read_regular_file(path);
    if (!bytes)
        return done(bytes.error());
    decode(std::move(bytes.value()), max_pixels, std::move(done));
}

void WorkerCodec::start_next() {
    // The condition is read afresh each round, since a done called below may itself queue more
    // work.
    while (m_running.size() < running_at_most && !m_waiting.empty()) {
        std::unique_ptr<Job> job = std::move(m_waiting.front());
        m_waiting.pop_front();
        // The cast comes before the multiplication, so the product is computed as rlim_t: 512 MiB
        // gives 536870912 bytes.
        job->limits = ChildLimits{static_cast<rlim_t>(m_bounds.processor_time.count()),
                                  static_cast<rlim_t>(m_bounds.memory_mib) * 1024 * 1024};
        auto launcher = RefPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(
            GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                             G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
        g_subprocess_launcher_set_child_setup(launcher.get(), limit_child, &job->limits, nullptr);
        GErrorOut error;
        job->process = RefPtr<GSubprocess>::adopt(
            g_subprocess_launcher_spawn(launcher.get(), error.receive(), m_decoder.c_str(), nullptr));
        if (!job->process) {
            job->done(Error{"the image decoder could not be started: " + error.to_error().text});
            continue;
        }
        job->deadline.reset(g_timeout_add_seconds(
            static_cast<guint>(m_bounds.wall_time.count()),
            +[](gpointer data) -> gboolean {
                auto* late = static_cast<Job*>(data);
                // The source ends with this call, so the job must give up its id or it would later
                // remove a source that is gone.
                late->deadline.forget();
                late->timed_out = true;
                // This doesn't finish the job: the kill ends the exchange, and the usual callbacks
                // then report the timeout.
                g_subprocess_force_exit(late->process.get());
                return G_SOURCE_REMOVE;
            },
            job.get()));
        // The job lives until the decoder's end has been read, or its cancellable stops the reading.
        Job* running = job.get();
        m_running.push_back(std::move(job));
        g_subprocess_communicate_async(running->process.get(), running->input.get(), running->cancellable.get(),
                                       &Job::on_communicated, running);
    }
}

void WorkerCodec::Job::on_communicated(GObject* source, GAsyncResult* result, gpointer data) {
    GBytes* out = nullptr;
    GErrorOut error;
    const bool communicated =
        g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, nullptr, error.receive());
    // Cancellation means the job may already be freed, so data must not be touched before this
    // check.
    if (error.cancelled())
        return;
    auto* job = static_cast<Job*>(data);
    job->output.reset(out);
    // A failed exchange is only noted, as the exit may explain it better: a decoder killed in
    // mid-read also breaks the pipe.
    job->output_failed = !communicated;
    // The exit status may be asked for only after a completed wait, and a failed exchange can end
    // before the process does.
    g_subprocess_wait_async(job->process.get(), job->cancellable.get(), &Job::on_exited, job);
}

void WorkerCodec::Job::on_exited(GObject* source, GAsyncResult* result, gpointer data) {
    GErrorOut error;
    if (!g_subprocess_wait_finish(G_SUBPROCESS(source), result, error.receive()) && error.cancelled())
        return;
    auto* job = static_cast<Job*>(data);
    if (job->codec)
        guarded([job] { job->codec->finished(*job, job->outcome()); });
}

// Needs a live codec and an exited process. The causes are tried in order: deadline, signal,
// missing output, and only then the answer itself.
Result<Image> WorkerCodec::Job::outcome() const {
    const DecodeBounds& bounds = codec->m_bounds;
    const Error memory_bound{"decoding it needed more than " + std::to_string(bounds.memory_mib) + " MiB of memory"};
    if (timed_out)
        return Error{"decoding it took more than " + std::to_string(bounds.wall_time.count()) + " s"};
    GSubprocess* decoder = process.get();
    if (g_subprocess_get_if_signaled(decoder)) {
        switch (g_subprocess_get_term_sig(decoder)) {
            // The deadline's kill was answered above, so SIGKILL is read here as the hard
            // processor limit: with a bound of 10 s, SIGXCPU comes at 10 and SIGKILL at 11.
            case SIGXCPU:
            case SIGKILL:
                return Error{"decoding it took more than " + std::to_string(bounds.processor_time.count()) +
                             " s of processor time"};
            // What a library does when an allocation past the address space's limit fails.
            case SIGABRT:
            case SIGSEGV:
            case SIGBUS:
                return memory_bound;
            default:
                return Error{"the image decoder ended on signal " + std::to_string(g_subprocess_get_term_sig(decoder))};
        }
    }
    if (output_failed || !output)
        return Error{"the image decoder gave no answer"};
    gsize size = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(output.get(), &size));
    return parse_answer({bytes, size}, memory_bound);
}

void WorkerCodec::finished(Job& job, Result<Image> image) {
    const auto found = std::find_if(m_running.begin(), m_running.end(),
                                    [&job](const std::unique_ptr<Job>& each) { return each.get() == &job; });
    if (found == m_running.end())
        return;
    // The job leaves the running list before done is called, so a decode() made from within done
    // finds the slot free. The local pointer keeps the job and its callback alive until this
    // returns.
    const std::unique_ptr<Job> done = std::move(*found);
    m_running.erase(found);
    done->done(std::move(image));
    start_next();
}

}  // namespace tressio::shell::gtk
