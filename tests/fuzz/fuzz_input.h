#pragma once

// Splits a fuzzer's input into fields: each field is a length byte, then that many bytes
// (fewer at the end of the input); the last field takes whatever is left. A field may hold
// any byte, NUL and line feeds included.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tressio::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_rest(reinterpret_cast<const char*>(data), size) {}

    std::string_view field() {
        if (m_rest.empty())
            return {};
        std::size_t length = static_cast<unsigned char>(m_rest.front());
        m_rest.remove_prefix(1);
        std::string_view taken = m_rest.substr(0, length);
        m_rest.remove_prefix(taken.size());
        return taken;
    }

    std::string_view rest() const { return m_rest; }

private:
    std::string_view m_rest;
};

}  // namespace tressio::fuzz
