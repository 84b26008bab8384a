// The configuration file QNL_Config.ini beside the executable: Windows
// initialisation-file format, read afresh at every access.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Folder of the running executable, without a trailing separator.
std::string GetThisPath();
// The program's own executable, as the system names it.
std::string ExecutablePath();
// Tests and tools point the program folder elsewhere; empty restores the
// executable's own folder.
void SetProgramFolderOverride(const std::string& folder);
// GetThisPath() + "/QNL_Config.ini".
std::string ConfigFilePath();

// One text value, cut to 51 characters (the old shared result buffer's size).
std::string ReadFromIni(const std::string& section, const std::string& key, const std::string& def);
// As ReadFromIni, cut to 259 characters.
std::string ReadFromIniBuf(const std::string& section, const std::string& key,
                           const std::string& def);
// Direct reads into a caller's buffer of bufSize bytes: at most bufSize - 1 characters.
std::string IniReadString(const std::string& section, const std::string& key,
                          const std::string& def, std::size_t bufSize = 500);
// Decimal text; missing key gives def, text that is not a number gives 0.
int IniReadInt(const std::string& section, const std::string& key, int def);
// Entries of a section in file order, bounded as the 500-byte listing buffer was:
// entries that do not fit whole in the first 500 bytes are not seen; entries
// without "=" are skipped.
std::vector<std::pair<std::string, std::string>> IniReadSection(const std::string& section);
// Replaces the key's line or adds key (and section); every other line stays byte
// for byte. Returns false when the file could not be written.
bool IniWriteString(const std::string& section, const std::string& key, const std::string& value);
