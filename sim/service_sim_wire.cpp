/*
 * Reads raw query text into UTF-8 pairs, builds the JSON text of answers, and mixes numbers and
 * text into repeatable hashes. No function keeps state, so equal input gives equal output.
 * envelope() escapes its message through jsonString() but inserts the data text unchanged, so a
 * caller must pass valid JSON there.
 */
#include "service_sim_wire.h"

#include <boost/json/serialize.hpp>
#include <boost/json/string_view.hpp>

#include "text/encodings.h"

namespace velmora::sim {

QueryPairs parseQuery(std::string_view rawQuery) {
    QueryPairs pairs;
    while (!rawQuery.empty()) {
        const std::size_t amp = rawQuery.find('&');
        const std::string_view segment = rawQuery.substr(0, amp);
        // Without a further "&" the rest becomes empty, which ends the loop after this segment.
        rawQuery = amp == std::string_view::npos ? std::string_view{} : rawQuery.substr(amp + 1);
        if (segment.empty()) {
            continue;
        }
        const std::size_t eq = segment.find('=');
        const std::string_view key = segment.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : segment.substr(eq + 1);
        // Decoding comes after the split, so an escaped "%26" or "%3D" stays inside its key or
        // value. Repeated keys are all kept, in query order.
        pairs.emplace_back(gbkToUtf8(urlDecode(key)), gbkToUtf8(urlDecode(value)));
    }
    return pairs;
}

std::string jsonString(std::string_view text) {
    return boost::json::serialize(boost::json::string_view(text.data(), text.size()));
}

std::string envelope(int code, std::string_view msg, std::string_view dataJson) {
    std::string out =
        "{\"code\":" + std::to_string(code) + ",\"msg\":" + jsonString(msg) + ",\"data\":";
    out.append(dataJson.empty() ? std::string_view("null") : dataJson);
    out.push_back('}');
    return out;
}

std::string formatCents(std::int64_t cents) {
    std::string out = cents < 0 ? "-" : "";
    // Unsigned arithmetic keeps the most negative value well defined.
    const std::uint64_t magnitude =
        cents < 0 ? ~static_cast<std::uint64_t>(cents) + 1 : static_cast<std::uint64_t>(cents);
    // The sign is written separately because the whole part may be 0: -5 gives "-", then 0, then
    // ".05".
    out += std::to_string(magnitude / 100);
    const unsigned fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction != 0) {
        out.push_back('.');
        out.push_back(static_cast<char>('0' + fraction / 10));
        if (fraction % 10 != 0) {
            out.push_back(static_cast<char>('0' + fraction % 10));
        }
    }
    return out;
}

std::uint64_t mix(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

std::uint64_t mixText(std::uint64_t seed, std::string_view text) {
    std::uint64_t h = mix(seed);
    for (unsigned char c : text) {
        // Each byte enters an already mixed state, so the order of the bytes matters; empty text
        // gives mix(seed).
        h = mix(h ^ c);
    }
    return h;
}

}  // namespace velmora::sim
