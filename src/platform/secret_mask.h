#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The text with every secret value replaced by "***", so that a URL, a request or a feed frame can
// be logged: the values of the query keys password, sid, pwd and token ("sid=***"; a value ends at
// '&', '#', a quote or a blank) and of the JSON members "password", "sid" and "token"
// ("sid":"***", also inside a JSON text quoted in another one). Key names match in any case.
std::string maskSecrets(std::string_view text);

}  // namespace velmora
