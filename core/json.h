#pragma once
// A small, read-only JSON reader. Lookups never fail: a missing member reads as the shared null value and the
// typed reads take a fallback. Every rejection throws (std::runtime_error "json: ...", or the number
// conversions' std::invalid_argument / std::out_of_range).

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace mrv {

struct JsonValue {
    enum Type : int { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    // Only the member matching `type` is meaningful; the others keep their defaults.
    Type type = Null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object; // sorted byte-wise by key, one entry per key

    // The member with that key; the shared null value when this is not an object or has no such member.
    const JsonValue& operator[](const std::string& key) const;
    // `string` when this is a String, else the fallback (no conversion).
    std::string stringOr(const std::string& fallback) const;
    // `number` when this is a Number, else the fallback (strings are never parsed).
    double numberOr(double fallback) const;
};

// The one process-wide null value that lookups hand out. Never changes.
const JsonValue& jsonNull();

// Parses a whole UTF-8 document; anything but white space after the top value is "json: trailing data".
JsonValue parseJson(const std::string& text);

// The same for a document whose loss costs only optional details (a port's description): null when the text is
// not JSON, so every lookup in it falls back.
JsonValue parseJsonOrNull(const std::string& text);

// The pieces of the reader. `pos` is the reading position; after a "\u" escape near the end of the text it
// may lie past the end, so every end test is pos >= text.size().
void parseJsonValue(const std::string& text, std::size_t& pos, int depth, JsonValue& out);
std::string parseJsonString(const std::string& text, std::size_t& pos);
void skipJsonSpace(const std::string& text, std::size_t& pos);

} // namespace mrv
