/*
 * Splits a key at its first dash and accepts it only when both halves are plain numbers: "2-5"
 * gives type 2, code 5.
 */
#include "model/table_key.h"

#include "text/plain_number.h"

namespace velmora {

std::optional<TableKey> parseTableKey(std::string_view key) {
    const auto dash = key.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto type = plainNumber(key.substr(0, dash));
    const auto code = plainNumber(key.substr(dash + 1));
    if (!type || !code) {
        return std::nullopt;
    }
    return TableKey{*type, *code};
}

}  // namespace velmora
