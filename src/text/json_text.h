#pragma once

#include <boost/json/value.hpp>

#include <string>

namespace velmora {

// Compact JSON as JavaScript's JSON.stringify writes it: no blanks, members in stored order,
// strings escaped with UTF-8 kept as is (each byte that is not UTF-8 written as U+FFFD, so that
// the text is always valid JSON), numbers through appendJsNumber (non-finite ones as null).
// Boost.JSON's own serialiser writes doubles in exponent form ("2.5E0"), which callers that show
// or compare number texts cannot use.
void appendJsonText(std::string& out, const boost::json::value& value);

// A double as JavaScript's Number.prototype.toString prints it: the shortest digits that read
// back the same value, exponent form only below 1e-6 or from 1e21 on ("1e+21", "1e-7").
void appendJsNumber(std::string& out, double number);

}  // namespace velmora
