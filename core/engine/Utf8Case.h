#pragma once

// Upper-casing by Unicode's simple case rules, independent of the process locale: "é" gives
// "É" whether or not the user's locale is a UTF-8 one. Bytes that are not valid UTF-8 are
// kept as they are.

#include <string>

namespace karvel {

// The first character of a name, upper-cased: a whole UTF-8 character, or the first byte
// when the name does not begin with valid UTF-8. Empty for an empty name.
std::string FirstCharacterUpper(const std::string& name);

// The text with every character upper-cased: the key under which names compare without
// regard to letter case.
std::string UpperCased(const std::string& text);

} // namespace karvel
