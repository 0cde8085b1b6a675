#include "core/game_db.h"

#include "core/file_io.h"
#include "core/json.h"
#include "core/text_scan.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace mrv {

std::uint64_t countFromNumber(double value)
{
    // Converting a double outside the target range is undefined behaviour, so clamp before converting.
    if (std::isnan(value) || value <= 0.0)
        return 0;
    constexpr double kTwoTo64 = 18446744073709551616.0; // exactly representable
    if (value >= kTwoTo64)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value); // truncates toward zero
}

std::uint32_t hexToU32(const std::string& text)
{
    // Base-16 std::stoul as on a platform whose unsigned long is 32 bits: white space, a sign and a "0x"
    // prefix are accepted, the number ends at the first non-hex character, and a minus sign negates
    // modulo 2^32 (as strtoul does).
    bool negative = false;
    std::size_t i = skipSpaceAndSign(text, negative);
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigit(text[i + 2]) >= 0)
        i += 2;
    if (i >= text.size() || hexDigit(text[i]) < 0)
        throw std::invalid_argument("invalid stoul argument");
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        int d = hexDigit(text[i]);
        if (d < 0)
            break;
        value = value * 16 + std::uint64_t(d);
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull; // keep scanning without growing
        }
    }
    if (overflow)
        throw std::out_of_range("stoul argument out of range");
    std::uint32_t v = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - v) : v;
}

Bytes hexToBytes(const std::string& text)
{
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(hexToU32(text.substr(i, 2)) & 0xFF));
    return out;
}

namespace {

std::uint32_t hexMember(const JsonValue& v)
{
    // Checksums are strings; a number (or anything else) counts as missing.
    return hexToU32(v.type == JsonValue::String ? v.string : std::string("0"));
}

Game readGame(const JsonValue& e)
{
    Game g;
    const JsonValue& nes = e["nes"];
    const JsonValue& payload = nes["payload"];
    // This order decides which bad member fails the load first.
    g.id = e["id"].stringOr("");
    g.title = e["title"].stringOr("");
    g.port = e["port"].stringOr("");
    g.nesSize = countFromNumber(nes["size"].numberOr(0.0));
    g.crc32 = hexMember(nes["crc32"]);
    g.sha256 = nes["sha256"].stringOr("");
    g.basePatch = e["base_patch"].stringOr("");
    g.notes = e["notes"].stringOr("");
    g.file = e["file"].stringOr("");
    const JsonValue& aliases = e["aliases"];
    if (aliases.type == JsonValue::Array)
        for (const JsonValue& a : aliases.array)
            g.aliases.push_back(a.stringOr(""));
    g.crc16 = hexMember(nes["crc16"]);
    g.header = hexToBytes(nes["header"].stringOr(""));
    g.payloadCrc32 = hexMember(payload["crc32"]);
    g.payloadSha256 = payload["sha256"].stringOr("");
    return g;
}

} // namespace

GameDb GameDb::load(const std::string& path)
{
    Bytes bytes = readFile(path);
    JsonValue doc = parseJson(std::string(bytes.begin(), bytes.end()));

    GameDb db;
    std::size_t slash = path.find_last_of("/\\");
    db.dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const JsonValue& games = doc["games"];
    if (games.type == JsonValue::Array) {
        db.games.reserve(games.array.size());
        for (const JsonValue& e : games.array)
            db.games.push_back(readGame(e));
    }
    return db;
}

std::string GameDb::patchPath(const Game& g) const
{
    return dir + "/" + g.basePatch;
}

} // namespace mrv
