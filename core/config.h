// The configuration file QNL_Config.ini beside the executable: Windows
// initialisation-file format, read afresh at every access.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

// Folder of the running executable, without a trailing separator.
std::string ExecutableFolder();
// The program's own executable, as the system names it.
std::string ExecutablePath();
// Tests and tools point the program folder elsewhere; empty restores the
// executable's own folder.
void SetProgramFolderOverride(const std::string& folder);
// ExecutableFolder() + "/QNL_Config.ini".
std::string ConfigFilePath();

// One text value, cut to 51 characters (the old shared result buffer's size).
std::string ReadIniValue(const std::string& section, const std::string& key,
                         const std::string& def);
// As ReadIniValue, cut to 259 characters.
std::string ReadIniLongValue(const std::string& section, const std::string& key,
                             const std::string& def);
// Direct reads into a caller's buffer of bufSize bytes: at most bufSize - 1 characters.
std::string ReadIniString(const std::string& section, const std::string& key,
                          const std::string& def, std::size_t bufSize = 500);
// Decimal text; missing key gives def, text that is not a number gives 0.
int ReadIniInt(const std::string& section, const std::string& key, int def);
// Entries of a section in file order, bounded as the 500-byte listing buffer was:
// entries that do not fit whole in the first 500 bytes are not seen; entries
// without "=" are skipped.
std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& section);
// Replaces the key's line or adds key (and section); every other line stays byte
// for byte. Writers in this and other processes take turns, so none loses
// another's key. Returns false when the file could not be written; a file
// made read-only is left as it is and reported to the write-problem sink.
bool WriteIniString(const std::string& section, const std::string& key, const std::string& value);
// The same reads and write on the text of a configuration file held in memory,
// without the file: what the functions above do once they have read it. The
// write gives the whole new text, or nothing for names it refuses.
std::string ReadIniStringFromText(std::string_view file, const std::string& section,
                                  const std::string& key, const std::string& def,
                                  std::size_t bufSize);
int ReadIniIntFromText(std::string_view file, const std::string& section, const std::string& key,
                       int def);
std::vector<std::pair<std::string, std::string>> ReadIniSectionFromText(std::string_view file,
                                                                        const std::string& section);
std::optional<std::string> WriteIniStringToText(std::string_view file, const std::string& section,
                                                const std::string& key, const std::string& value);
// Where problems the operator should hear of go, each once per sink (the
// composition root hands them to the message list); empty: nowhere.
void SetWriteProblemSink(std::function<void(const std::string&)> sink);

}  // namespace core
