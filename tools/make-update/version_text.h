// The versions a publisher writes on the command line, checked against the
// way launchers read them: Game.dat's and the update's version are 32-bit
// floats, so "1.10" is the number 1.1, which is less than 1.9.
#pragma once

#include <string>

namespace VersionText {

// Empty when `text` is a version a launcher reads as written: a decimal
// number above 0, digits with at most one ".", whose fraction, when it has
// two or more digits, does not end in 0. Otherwise the reason, for example
// "1.10 reads as 1.1; versions are decimal numbers: use 1.1 or 1.2".
std::string problemWith(const std::string& text);

// Whether the version `to` is greater than `from` as launchers compare them.
// Both must have passed problemWith.
bool isAfter(const std::string& to, const std::string& from);

}  // namespace VersionText
