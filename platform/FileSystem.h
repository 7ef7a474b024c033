#pragma once
// The few file operations the settings store needs, on UTF-16 paths.

#include <string>

namespace platform {

// True when something exists at the path (file or folder).
bool PathExists(const std::u16string &path);

// Copies a file; fails when the target exists or the source cannot be read.
// The target appears whole or not at all.
bool CopyFileIfAbsent(const std::u16string &source, const std::u16string &target);

bool DeleteFile(const std::u16string &path);

// Creates the folder and any missing parents (owner-only access); an existing
// folder is no error.
bool CreateDirectory(const std::u16string &path);

// Writes a whole file through a temporary file in the same folder that is
// renamed over the old one, so the file is never left half-written. A new
// file is readable by its owner only; an existing one keeps its access mode,
// less every right of others when the contents are secret (ownerOnly).
bool ReplaceFileContents(const std::u16string &path, const std::string &bytes, bool ownerOnly = false);

// The access mode a replaced file gets: the old file's mode (0600 for a new
// one), without the group's and others' rights when its contents are secret.
unsigned ReplacementFileMode(bool existed, unsigned oldMode, bool ownerOnly);

// Reads a whole file; false when it cannot be opened.
bool ReadFileContents(const std::u16string &path, std::string &bytes);

} // namespace platform
