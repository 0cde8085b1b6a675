#pragma once
// Who the program is for, as rich text: the About box ends with this paragraph and the report starts with it.

#include <QString>

inline QString forPlayersAndRomhackers()
{
    return QStringLiteral(
        "<b>For players <i>and</i> romhackers.</b> The options in TEAM Morvak Patcher are not just for changing how "
        "a game plays. They are also meant to give romhackers a solid base of tools from the very start (a documented "
        "ROM layout and manifest, a utility library, fonts and symbols, an on-screen overlay, saves, freeze / frame "
        "step and speed control, MSU-1 music, SA-1, SuperFX headers) so that hacking a game, by hand or with AI, is "
        "easier and faster.");
}
