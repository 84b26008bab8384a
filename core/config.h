// The configuration file QNL_Config.ini (Windows initialisation-file format,
// read afresh at every access) and where the program's files live.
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

// Where the program's files are. Portable: the executable's folder holds a
// QNL_Config.ini, and everything stays in that folder. Installed: the
// configuration and the data are the user's, the shipped files the system's.
enum class FileMode { Portable, Installed };

// The environment the rule reads: XDG_CONFIG_HOME, XDG_DATA_HOME and HOME.
struct UserFolders {
    std::string configHome;
    std::string dataHome;
    std::string home;
};
UserFolders UserFoldersFromEnvironment();

struct FileLocations {
    FileMode mode = FileMode::Portable;
    std::string configFile;     // QNL_Config.ini
    std::string defaultConfig;  // copied to configFile on first start; "" when portable
    std::string sharedFolder;   // the shipped files: definitions/, manuals
    std::string dataFolder;     // diagnostic recordings
    std::string measurementFolder;  // DATA: spectra, their parameter files, scans
};

// The rule itself. `configOption`: a file named on the command line, "" for
// none; it replaces the configuration file only.
FileLocations ResolveLocations(const std::string& executableFolder, bool folderHoldsConfig,
                               const std::string& configOption, const UserFolders& user);
// The rule applied to this process. A program folder override is portable.
FileLocations Locations();
// Locations().configFile.
std::string ConfigFilePath();
// Locations().sharedFolder + "/definitions".
std::string DefinitionsFolder();
// Locations().dataFolder.
std::string DataFolder();
// Locations().measurementFolder.
std::string MeasurementFolder();
// The configuration file given on the command line ("" forgets it).
void SetConfigFileOption(const std::string& path);
// What a restarted instance needs on its command line to use the same files.
std::vector<std::string> RestartArguments();
// Installed mode, first start: makes the configuration's folder and copies the
// shipped default there. False, with the reason in `error`, when the
// configuration cannot be made; the program then runs on built-in values.
bool PrepareConfiguration(std::string* error = nullptr);
// What keeps the configuration file from being used, as the operator reads it:
// a folder where the file should be, a file that cannot be read or holds no
// text. "" when it can be used or does not exist (yet). Reads then go to the
// shipped configuration where there is one other than the file itself.
std::string ConfigurationProblem();

// Values that hold for this run only (a port given on the command line, the
// simulator's terminal): reads of the key see them before the file (section
// listings do not), nothing writes them to it, and a write of the same key to
// the file replaces them.
void SetSessionValue(const std::string& section, const std::string& key, const std::string& value);
void ClearSessionValues();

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
// A problem the operator has been shown another way (at start, in a pop-up) is
// not handed to the sink again until the sink is replaced.
void MarkProblemTold(const std::string& text);

}  // namespace core
