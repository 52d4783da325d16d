#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "shell/base/result.h"

namespace tressio {

using Json = nlohmann::json;

// Parses JSON text; a syntax error comes back as an Error instead of an exception.
inline Result<Json> parse_json(std::string_view text) {
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return Error{"invalid JSON"};
    return value;
}

// Serialises a value; invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The first \uXXXX escape in JSON text that stands for half of a UTF-16 surrogate pair
// without its other half (as JSON.stringify writes a lone surrogate), e.g. "\udc00".
// Such a string has no UTF-8 form, so the text cannot be taken as Unicode.
std::optional<std::string> find_unpaired_surrogate(std::string_view text);

// Which limit JSON text goes beyond, if any: arrays and objects more than `max_depth` inside
// one another, or more than `max_values` values (arrays, objects, strings, numbers and
// literals; the names in objects not counted). One pass over the text outside strings, without
// recursion or allocation: for any text it finds at least the depth and the values a parser
// reaches before it stops, so it is asked before parsing.
enum class JsonLimit { none, depth, values };
JsonLimit exceeded_json_limit(std::string_view text, std::size_t max_depth, std::size_t max_values);

}  // namespace tressio
