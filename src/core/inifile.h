#pragma once
// Classic INI files: "[section]" lines, "key=value" lines, comments starting
// with ";" or "#". The file is kept as its lines, so sections and keys stay
// in file order, comments and blank lines survive, and a file that was not
// changed is written back byte for byte (line endings, a byte-order mark and
// a missing final line feed included). Section and key names match without
// regard to ASCII letter case by default, as the stored files expect; keys
// and values are trimmed of blanks when read.
//
// Changes are written at once (through a temporary file renamed into place)
// unless CacheUpdates is on; then UpdateFile() or the destructor writes them.
// A write holds the file's lock between processes (core/filelock.h), reads
// the file again and makes this object's changes on what it holds now, so
// writers in other processes or objects lose nothing of each other's (for
// one key the last writer wins). A caller whose change depends on what it
// read (a new key after the last one) holds the lock around both.
// Write operations return false when the file cannot be written; the file
// then keeps its old content and LastError() says why. A file that exists
// but cannot be read is never overwritten: writes to it fail.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/folders.h"

class TIniFile {
 public:
  explicit TIniFile(std::string FileName, bool CaseSensitive = false);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }
  // False when the file exists but could not be read.
  bool Loaded() const { return loaded_; }
  const std::string& LastError() const { return lastError_; }
  // After a write that succeeded: whether the file's folder could be
  // flushed after it took its place (see TNotDurable). Kept until the next
  // write.
  const TNotDurable& NotDurable() const { return notDurable_; }

  // Mode the file is written with (e.g. 0600 for a file of personal
  // details: a wider existing file is narrowed at its next write). Without
  // it a new file gets 0666 less the umask and an existing one keeps its
  // mode.
  void SetFileMode(int Mode) { fileMode_ = Mode; }

  bool CacheUpdates() const { return cacheUpdates_; }
  void SetCacheUpdates(bool on) { cacheUpdates_ = on; }
  bool Modified() const { return modified_; }
  // Writes the file when it was changed. True when nothing was pending or
  // the write succeeded.
  bool UpdateFile();

  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;
  // Decimal, optionally signed; "$" or "0x" introduce hexadecimal. Text that
  // is no 32-bit integer gives Default.
  std::int32_t ReadInteger(const std::string& Section, const std::string& Key,
                           std::int32_t Default) const;
  // Any non-zero integer is true.
  bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

  // Line feeds and carriage returns in Value become blanks (one line per
  // value). Section names holding "]" or line breaks, and keys that are
  // empty or hold "=" or line breaks, are refused.
  bool WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  bool WriteInteger(const std::string& Section, const std::string& Key, std::int32_t Value);
  bool WriteBool(const std::string& Section, const std::string& Key, bool Value);

  std::vector<std::string> ReadSections() const;
  // Key names of a section in file order (each once).
  std::vector<std::string> ReadSection(const std::string& Section) const;
  // Key/value pairs of a section in file order (each key once, its first
  // occurrence).
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(
      const std::string& Section) const;

  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Key) const;
  // Both return true when there was nothing to remove.
  bool EraseSection(const std::string& Section);
  bool DeleteKey(const std::string& Section, const std::string& Key);

  // The bytes the file holds after the next write.
  std::string Text() const;

 private:
  enum class Kind { Other, Header, Pair };
  struct Line {
    std::string text;  // without its line ending
    std::string eol;   // "\r\n", "\n", "\r" or "" (last line without one)
    Kind kind = Kind::Other;
    std::string name;   // section name or key (trimmed)
    std::string value;  // trimmed value of a pair
  };
  struct Block {  // a "[section]" line and the lines up to the next one
    bool hasHeader = false;
    Line header;
    std::vector<Line> body;
  };

  // One change as the caller made it, made again on the file as it is when
  // the change is written.
  struct Change {
    enum Kind { Write, Erase, Delete } kind = Write;
    std::string section, key, value;
  };

  void Load();
  // Each makes one change in the lines; false when it changed nothing.
  bool ApplyWrite(const std::string& Section, const std::string& Key, const std::string& Value);
  bool ApplyErase(const std::string& Section);
  bool ApplyDelete(const std::string& Section, const std::string& Key);
  bool SameName(const std::string& a, const std::string& b) const;
  std::string Folded(const std::string& s) const;
  const Line* FindPair(const std::string& Section, const std::string& Key) const;
  // The blocks of a section, in file order; nullptr when it has none. Each
  // look-up takes the same time however many sections the file holds.
  const std::vector<std::size_t>* BlocksOf(const std::string& Section) const;
  void IndexBlocks();
  bool Changed();
  void EnsureLineEnding(Line& l) const;

  std::string fileName_;
  bool caseSensitive_;
  bool loaded_ = true;
  bool cacheUpdates_ = false;
  int fileMode_ = -1;
  bool modified_ = false;
  std::string bom_;
  std::string defaultEol_ = "\n";
  std::vector<Block> blocks_;  // blocks_[0]: lines before the first section
  std::unordered_map<std::string, std::vector<std::size_t>> sectionBlocks_;  // folded name -> blocks_
  std::vector<Change> changes_;  // not yet written
  std::string lastError_;
  TNotDurable notDurable_;
};
