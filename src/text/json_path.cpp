/*
 * Splits a member path into its keys and decides which keys count as array indexes. parseJsonPath
 * runs a PathReader once over the text; its read methods share the cursor pos_, append to one key
 * list and report failure by returning false, which discards the whole list. arrayIndexOf is
 * separate: keys stay plain strings until a caller meets an array and asks it for a number.
 */
#include "text/json_path.h"

#include <charconv>

namespace velmora {
namespace {

// Single use: pos_ is not rewound, so read() is meant to be called once per reader.
class PathReader {
public:
    explicit PathReader(std::string_view path) : path_(path) {}

    std::optional<std::vector<std::string>> read() {
        std::vector<std::string> keys;
        if (path_.empty()) {
            return std::nullopt;
        }
        // Without a leading "[" the path starts with a member name, as if after a ".".
        if (path_.front() != '[' && !readName(keys)) {
            return std::nullopt;
        }
        // A name stops in front of "." or "[", so each round starts on a separator. Anything else
        // fails, as in "[0]name", where a "." is needed before the name.
        while (pos_ < path_.size()) {
            const char c = path_[pos_++];
            const bool ok = c == '.' ? readName(keys) : c == '[' ? readBracket(keys) : false;
            if (!ok) {
                return std::nullopt;
            }
        }
        return keys;
    }

private:
    // Takes everything up to a delimiter, blanks and digits included, so "list.2" gives the key
    // "2" and can index an array. An empty name fails, which rejects "a..b" and a trailing ".".
    bool readName(std::vector<std::string>& keys) {
        const std::size_t end = path_.find_first_of(".[]'\"", pos_);
        const std::size_t stop = end == std::string_view::npos ? path_.size() : end;
        if (stop == pos_ || (stop < path_.size() &&
                             (path_[stop] == ']' || path_[stop] == '\'' || path_[stop] == '"'))) {
            return false;
        }
        keys.emplace_back(path_.substr(pos_, stop - pos_));
        pos_ = stop;
        return true;
    }

    // Starts just past the "[" and must end by consuming the "]". Blanks are allowed around the
    // key, as in "[ 2 ]".
    bool readBracket(std::vector<std::string>& keys) {
        skipBlanks();
        if (pos_ >= path_.size()) {
            return false;
        }
        std::string key;
        const char c = path_[pos_];
        if (c == '\'' || c == '"') {
            if (!readQuoted(c, key)) {
                return false;
            }
        } else if (!readIndex(key)) {
            return false;
        }
        skipBlanks();
        // This also catches leftovers of an index: in "[1.5]" readIndex stops after the 1 and the
        // "." fails here.
        if (pos_ >= path_.size() || path_[pos_] != ']') {
            return false;
        }
        ++pos_;
        keys.push_back(std::move(key));
        return true;
    }

    // The other kind of quote is an ordinary character inside, and an empty key such as [''] is
    // accepted.
    bool readQuoted(char quote, std::string& key) {
        ++pos_;
        while (pos_ < path_.size()) {
            const char c = path_[pos_++];
            if (c == quote) {
                return true;
            }
            if (c != '\\') {
                key.push_back(c);
                continue;
            }
            if (pos_ >= path_.size()) {
                return false;
            }
            switch (const char escaped = path_[pos_++]) {
                case '\\':
                case '\'':
                case '"':
                case '/':
                    key.push_back(escaped);
                    break;
                case 'b':
                    key.push_back('\b');
                    break;
                case 'f':
                    key.push_back('\f');
                    break;
                case 'n':
                    key.push_back('\n');
                    break;
                case 'r':
                    key.push_back('\r');
                    break;
                case 't':
                    key.push_back('\t');
                    break;
                default:
                    return false;
            }
        }
        return false;  // no closing quote
    }

    bool readIndex(std::string& key) {
        std::size_t index = 0;
        const char* first = path_.data() + pos_;
        const char* last = path_.data() + path_.size();
        // An unsigned target makes from_chars refuse a minus sign, and a number too large for
        // size_t comes back as an error.
        const auto [end, error] = std::from_chars(first, last, index);
        if (error != std::errc{} || end == first) {
            return false;
        }
        pos_ += static_cast<std::size_t>(end - first);
        // Printing the number again drops leading zeros: "[007]" gives "7", which arrayIndexOf
        // accepts, while "007" it would refuse.
        key = std::to_string(index);
        return true;
    }

    void skipBlanks() {
        while (pos_ < path_.size() && (path_[pos_] == ' ' || path_[pos_] == '\t')) {
            ++pos_;
        }
    }

    std::string_view path_;
    std::size_t pos_ = 0;
};

}  // namespace

// The keys are copies, so the result does not depend on the path's buffer.
std::optional<std::vector<std::string>> parseJsonPath(std::string_view path) {
    return PathReader(path).read();
}

std::optional<std::size_t> arrayIndexOf(std::string_view key) {
    if (key.empty() || (key.size() > 1 && key.front() == '0')) {
        return std::nullopt;
    }
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
    // from_chars stops at the first non-digit without an error, so "2x" is caught only by
    // comparing end with the key's end.
    if (error != std::errc{} || end != key.data() + key.size()) {
        return std::nullopt;
    }
    return index;
}

}  // namespace velmora
