// The shortcut parser: whatever parses prints back to text that parses to the same shortcut.

#include <cstdlib>
#include <string_view>

#include "shell/base/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr auto primary = tressio::shell::Accelerator::control;
    const auto parsed = tressio::shell::parse_accelerator(text, primary);
    if (!parsed)
        return 0;
    const auto again = tressio::shell::parse_accelerator(tressio::shell::to_string(parsed.value()), primary);
    if (!again || !(again.value() == parsed.value()))
        std::abort();
    return 0;
}
