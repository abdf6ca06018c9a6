#pragma once

#include <string>

namespace zelvo::launcher {

// The form the game servers take a nickname in: a name and a surname joined
// by one underscore ("Pavel_Zorin", "Павел_Зорин"), each of letters and
// digits and starting with a letter, at most 20 characters; the letters are
// Latin or Cyrillic, not both (a letter typed in the other keyboard layout
// looks the same but is another name). "" when nickname has that form (and
// for an empty one, which Play reports by itself); otherwise what is wrong,
// in Russian, for the player.
std::string nickname_problem(const std::string& nickname);

// The longest nickname, in characters (the nickname boxes take no more).
inline constexpr int kNicknameMaxChars = 20;

}  // namespace zelvo::launcher
