// Turning the texts that messages carry (Latin-1 bytes, sometimes HTML meant
// for the window's panes) into plain terminal text.
#pragma once

#include <string>

namespace ConsoleUpdate {

// The readable text of an HTML fragment: tags removed (a tag separates words,
// as <br> does in a pane), the character references and the few entities
// that the service's texts use decoded to Latin-1, runs of white space made
// one blank, both ends trimmed. A "<" without a closing ">" is plain text.
std::string plainText(const std::string& html);

// Latin-1 bytes as UTF-8, the encoding of every line the console updater
// writes.
std::string latin1ToUtf8(const std::string& latin1);

}  // namespace ConsoleUpdate
