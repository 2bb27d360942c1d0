// Game.dat: the launcher's only configuration file, read afresh before every
// service operation and rewritten after an update has been installed.
//
// The file looks like XML but is read by case-sensitive search for six fixed
// tags; every other byte is kept as it stands. Texts are Latin-1 bytes.
#pragma once

#include <string>

struct GameConfig {
    float version = 0;
    std::string gameId;
    std::string gameIdCode;
    std::string gameName;
    std::string serverURL;
    std::string serverAction;
    // The studio's Ed25519 public key (32 raw bytes) from the optional
    // <updateKey> element: updates must then be signed with its private key.
    // Empty when the installation takes unsigned updates.
    std::string updateKey;
};

// The configuration file's name, in the process's current folder.
extern const char* const kGameConfigFile;

// Game.dat must be a regular file (or a symbolic link to one) of at most
// 64 KiB; anything else cannot be read, as if it were missing.

// Reads Game.dat into `config`. Fields the file lacks (or leaves empty) keep
// their earlier values. Posts the version caption when the version is above 0
// and MSG_STATUS when the file cannot be read or a field is missing.
// Returns true when all six values were found and, if the file has an
// <updateKey> element at all, it holds the base64 of a 32-byte key (a key that
// does not decode counts as a missing field). Called on task threads.
bool readGameConfig(GameConfig& config);

// Reads only the version, as readGameConfig would, and posts nothing. False
// when the file or its <version> element cannot be read.
bool readGameVersion(float& version);

// Replaces the value of the <version> element with `version` ("%f"), keeping
// every other byte. The file is replaced atomically: on any failure Game.dat
// stays as it was. Returns true when the new file is in place.
bool writeGameVersion(float version);
