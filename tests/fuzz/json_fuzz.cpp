// Feeds arbitrary text to the JSON reader: every input must either parse or throw, never read outside the text
// (a "\u" escape near the end moves the position past it) and never recurse without bound.
#include "core/json.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Texts longer than the string's inline buffer get a heap block of exactly size + 1 bytes, so a read past
    // the terminating zero is caught by the address sanitizer.
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        mrv::JsonValue v = mrv::parseJson(text);
        (void)v["key"].stringOr("");
        (void)v["key"].numberOr(0);
    } catch (const std::exception&) {
    }
    return 0;
}
