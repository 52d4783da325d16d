/*
 * Feeds a complete compressed buffer to Brotli's streaming decoder and gathers the output in a
 * string, one 16 KiB stack buffer per round.
 */
#include "shell/base/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace tressio::shell {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return Error{"out of memory"};

    std::string output;
    const std::uint8_t* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    std::uint8_t buffer[16384];
    for (;;) {
        std::uint8_t* next_out = buffer;
        std::size_t available_out = sizeof buffer;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // available_out is what the decoder left unused, so the difference is what it wrote this
        // round. The append comes before the result is looked at, since the round that ends the
        // stream can carry output too.
        output.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return output;
        if (result == BROTLI_DECODER_RESULT_ERROR)
            return Error{BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))};
        // The first call already offered all the input, so a wish for more means the stream stops
        // early. The one result left, a full output buffer, goes round again with next_in and
        // available_in where they stood.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return Error{"truncated Brotli stream"};
    }
}

}  // namespace tressio::shell
