#pragma once
// The registry-style settings store. Every persistent preference is a named
// value under one key (QVRegistryKey) of the current user's root, kept in
// one XML file: RegistryXMLPath + RegistryXMLFileName (set by the folder
// module at start).
//
// File form (ISO-8859-1):
//   <?xml version="1.0" encoding="ISO8859-1"?>
//   <XMLReg>
//     <Key Name="HKEY_CURRENT_USER">
//       <Key Name="SOFTWARE"> ... <Key Name="Quorvanta Rodiriv">
//         <Value Name="DiveCompSelect" Type="1">2</Value>
//   ...
// Type 1 integer (unsigned decimal of its 32 bits), 2 string, 3 byte block
// (two upper-case hex digits per byte). Nested elements are indented by two
// blanks, lines end in LF; a store without keys is "<XMLReg/>".
//
// Use: create a TRegistry, OpenKey / OpenKeyReadOnly, test ValueExists,
// read or write, CloseKey (or let the object go). A store object reads the
// file once when it is created and sees that document plus its own changes.
//
// Writers in several threads and processes: every change is also kept in
// the object's list of changes. When a changed object is closed, it takes
// the lock of the settings file between processes (core/filelock.h, a
// ".lock" file beside it) and the process-wide store lock, reads the file as it is now, applies its own
// writes and deletes onto it, and writes the result through a temporary
// file (mode 0600, it holds a log-on token) renamed over the old one. So
// two objects changing different values at the same time both land in the
// file; for the same value the one closed last wins.
//
// A file that cannot be parsed is never overwritten: it is set aside as
// "<name>.bad" (".bad2", ".bad3", ... when that is taken), the store starts
// empty (every value at its default) and
// SettingsFileWasReset() returns true once so the main window can say so.
// A failed write leaves the old file whole; CloseKey returns false and
// LastError() / SettingsLastWriteError() say why. A write whose folder could
// not be flushed after the new file took its place is done (CloseKey
// returns true), and the listener is told that it may not survive a power
// cut. Nothing here throws.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using HKEY = std::uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// The key that holds every settings value of the system.
inline constexpr const char* QVRegistryKey = "SOFTWARE\\QVT\\Quorvanta Rodiriv";

// Value types, numbered as the file numbers them.
enum TRegDataType { rdUnknown = 0, rdInteger = 1, rdString = 2, rdBinary = 3 };

namespace settingsstore_detail {
struct Document;
struct Change;
}  // namespace settingsstore_detail

class TRegistry {
 public:
  // Runs SysRegCreate: creates the settings folder when missing and reads
  // the file when it exists.
  TRegistry();
  // Writes pending changes (see CloseKey).
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey = HKEY_CURRENT_USER;

  // Path components are separated by "\"; a leading "\" or no open key
  // starts at the root, otherwise the path is relative to the open key.
  // Without CanCreate a missing key is not opened (false).
  bool OpenKey(const std::string& Key, bool CanCreate);
  // Opens an existing key; writes through it fail.
  bool OpenKeyReadOnly(const std::string& Key);
  bool KeyExists(const std::string& Key) const;
  // Writes the file when this object changed anything, then closes the key.
  // False when the write failed (the old file stays whole).
  bool CloseKey();
  bool HasOpenKey() const { return open_; }

  bool ValueExists(const std::string& Name) const;
  TRegDataType GetDataType(const std::string& Name) const;
  // Integer 4, string its byte length, byte block its length; -1 when the
  // value is absent or its stored text is malformed.
  int GetDataSize(const std::string& Name) const;

  // Reads of an absent value or one of another type give 0 / False / ""
  // and set LastError().
  std::int32_t ReadInteger(const std::string& Name);
  bool ReadBool(const std::string& Name);  // any non-zero integer is True
  std::string ReadString(const std::string& Name);
  // Copies the block into Buffer; returns its length, or -1 when absent, of
  // another type, or larger than BufSize.
  int ReadBinaryData(const std::string& Name, void* Buffer, int BufSize);
  std::vector<std::uint8_t> ReadBinaryData(const std::string& Name);

  // False when no key is open, the key is read-only or the name is empty.
  bool WriteInteger(const std::string& Name, std::int32_t Value);
  bool WriteBool(const std::string& Name, bool Value);
  bool WriteString(const std::string& Name, const std::string& Value);
  bool WriteBinaryData(const std::string& Name, const void* Buffer, int BufSize);
  // True when the value existed and was removed.
  bool DeleteValue(const std::string& Name);

  bool Modified() const;
  // Writes pending changes now, keeping the key open.
  bool Flush();
  const std::string& LastError() const { return lastError_; }
  // Folder + file name of the settings file this object uses.
  const std::string& FileName() const { return fileName_; }

 private:
  bool WriteValue(const std::string& Name, int Type, std::string Text);
  std::vector<std::string> ResolvePath(const std::string& Key) const;

  std::string fileName_;
  std::unique_ptr<settingsstore_detail::Document> doc_;
  std::vector<settingsstore_detail::Change> changes_;
  std::vector<std::string> current_;  // open key: root name first
  bool open_ = false;
  bool readOnly_ = false;
  std::string lastError_;
};

// The settings file as SysRegCreate finds it: RegistryXMLPath (or the
// per-user configuration folder when empty) + RegistryXMLFileName (or
// "reg.xml" when empty).
std::string SettingsFileName();

// True once after a settings file that could not be parsed was set aside
// as SettingsBadFileName() and the store started on defaults.
bool SettingsFileWasReset();
std::string SettingsBadFileName();

// Text of the last failed settings write in this process; empty after a
// successful one.
std::string SettingsLastWriteError();

// The text the user is shown about a settings file that cannot be used:
// "settings cannot be <What> at <File>: <Reason>; changes will not be kept".
std::string SettingsProblemText(const std::string& File, const std::string& What,
                                const std::string& Reason);

// Checks at start whether the settings file can be read and its folder
// written; empty when both work (a missing file counts as readable), else
// the text for the user. Changes nothing that is there.
std::string SettingsAccessProblem();

// The text the user is shown about settings written to File whose folder
// could not then be flushed: "The settings file <File> is in place, but the
// computer's disk could not store it safely (<reason>): it may not survive a
// power cut."
std::string SettingsNotDurableText(const std::string& File, int Errno);

// Told about the first failed settings write of the process, and about the
// first one that may not survive a power cut (from the thread that wrote:
// the window layer passes it on to its own thread).
class TSettingsProblemListener {
 public:
  virtual ~TSettingsProblemListener() = default;
  virtual void SettingsWriteFailed(const std::string& Text) = 0;
  virtual void SettingsNotDurable(const std::string& Text) { SettingsWriteFailed(Text); }
};
// Installs the listener (nullptr: none) and makes the next failed write,
// and the next one that may not survive a power cut, the first one again.
void SetSettingsProblemListener(TSettingsProblemListener* Listener);

// Parses settings file content as the store does; true when it can be read,
// and then *Normalised (when given) is the text the store would write back.
// For checks and fuzzing.
bool ParseSettingsText(const std::string& Data, std::string* Normalised = nullptr);

// The XML text of the store in FileName as this store would write it back,
// or empty when the file is missing or cannot be parsed. For checks and
// tests; takes the store lock.
std::string SettingsNormalisedText(const std::string& FileName);
