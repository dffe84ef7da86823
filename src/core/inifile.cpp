/*
 * Implements TIniFile. Load splits the file into lines grouped in blocks, each opened by a
 * "[section]" line, and indexes the blocks by folded section name in sectionBlocks_, so a section
 * spelled out several times is searched across all its blocks in file order. Reads go through
 * BlocksOf and FindPair. Each public change runs its Apply step on the lines in memory and records
 * a Change; Changed then writes at once or, when caching, waits. UpdateFile takes the lock,
 * reloads, replays every recorded Change on the fresh lines and writes Text() atomically.
 */
#include "core/inifile.h"

#include <climits>
#include <unordered_set>

#include "core/filelock.h"
#include "core/folders.h"

namespace {

// Strips only blanks and tabs, so "\t a b \t" gives "a b" while other whitespace stays.
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Folds ASCII letters only; every other byte, UTF-8 included, passes unchanged, so
// case-insensitive names differ by ASCII case at most.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Sign first, then "$" or "0x", then digits gathered in a long long. For example "$FFFFFFFF" gives
// 4294967295, which becomes -1 below; "-$10" gives -16; decimal "2147483648" is out of range and
// fails.
bool ParseInt32(const std::string& text, std::int32_t& out) {
  const std::string s = Trim(text);
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digit after it ("-", "$", "0x") is no number.
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    const char c = Lower(s[i]);
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return false;
    v = v * base + d;
    // Stopping once the magnitude passes 32 bits keeps the long long far from overflow on long
    // digit runs.
    if (v > 0xFFFFFFFFLL) return false;
  }
  if (neg) v = -v;
  // Hexadecimal texts may spell the 32 bits of a negative number.
  if (base == 16 && v > INT32_MAX && v <= 0xFFFFFFFFLL) v -= 0x100000000LL;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

// Reads the file at once; an unreadable file leaves Loaded() false and LastError() set.
TIniFile::TIniFile(std::string FileName, bool CaseSensitive)
    : fileName_(std::move(FileName)), caseSensitive_(CaseSensitive) {
  Load();
}

TIniFile::~TIniFile() {
  if (modified_) UpdateFile();  // best effort; callers wanting the result call UpdateFile()
}

bool TIniFile::SameName(const std::string& a, const std::string& b) const {
  if (a.size() != b.size()) return false;
  if (caseSensitive_) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The index key of sectionBlocks_; it must fold exactly as SameName compares, or look-ups and
// matches would disagree.
std::string TIniFile::Folded(const std::string& s) const {
  if (caseSensitive_) return s;
  std::string out = s;
  for (char& c : out) c = Lower(c);
  return out;
}

const std::vector<std::size_t>* TIniFile::BlocksOf(const std::string& Section) const {
  const auto f = sectionBlocks_.find(Folded(Section));
  return f == sectionBlocks_.end() ? nullptr : &f->second;
}

// Needed after blocks are erased, because each later block's index shifts down.
void TIniFile::IndexBlocks() {
  sectionBlocks_.clear();
  for (std::size_t i = 0; i < blocks_.size(); ++i)
    if (blocks_[i].hasHeader) sectionBlocks_[Folded(blocks_[i].header.name)].push_back(i);
}

// Resets every piece of state before reading, so a reload in UpdateFile drops the lines in memory
// and only changes_ carry over.
void TIniFile::Load() {
  blocks_.assign(1, Block{});
  sectionBlocks_.clear();
  bom_.clear();
  defaultEol_ = "\n";
  loaded_ = true;
  std::string data;
  bool notFound = false;
  if (!ReadFileBytes(fileName_, data, &notFound, &lastError_)) {
    // A missing file counts as loaded and empty; a file that exists but cannot be read stays not
    // loaded and keeps its error.
    loaded_ = notFound;  // a missing file is an empty one
    if (notFound) lastError_.clear();
    return;
  }
  // The byte-order mark is held apart and put back by Text(), so an unchanged file round-trips.
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bom_ = data.substr(0, 3);
    data.erase(0, 3);
  }
  bool eolSeen = false;
  std::size_t pos = 0;
  while (pos < data.size()) {
    Line l;
    const std::size_t brk = data.find_first_of("\r\n", pos);
    if (brk == std::string::npos) {
      l.text = data.substr(pos);
      pos = data.size();
    } else {
      l.text = data.substr(pos, brk - pos);
      // "\r\n" counts as one ending, a lone "\r" or "\n" as one each: "a\r\r\nb" gives "a" with
      // "\r", "" with "\r\n" and "b" with none.
      if (data[brk] == '\r' && brk + 1 < data.size() && data[brk + 1] == '\n')
        l.eol = "\r\n";
      else
        l.eol = data.substr(brk, 1);
      pos = brk + l.eol.size();
      // The first ending seen becomes the one for added lines, so they match the file's style.
      if (!eolSeen) {
        defaultEol_ = l.eol;
        eolSeen = true;
      }
    }
    const std::string t = Trim(l.text);
    // "[ a ]" gives section "a"; "[a]x" is no header.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      l.kind = Kind::Header;
      l.name = Trim(t.substr(1, t.size() - 2));
      Block b;
      b.hasHeader = true;
      b.header = std::move(l);
      sectionBlocks_[Folded(b.header.name)].push_back(blocks_.size());
      blocks_.push_back(std::move(b));
      continue;
    }
    // Comments, blank lines, and lines with no "=" or starting with "=" stay Kind::Other and are
    // written back as read. The key is what comes before the first "=": "a = b=c" gives key "a",
    // value "b=c".
    if (!t.empty() && t[0] != ';' && t[0] != '#') {
      const std::size_t eq = t.find('=');
      if (eq != std::string::npos && eq > 0) {
        l.kind = Kind::Pair;
        l.name = Trim(t.substr(0, eq));
        l.value = Trim(t.substr(eq + 1));
      }
    }
    // Lines before any header go to blocks_[0].
    blocks_.back().body.push_back(std::move(l));
  }
}

// The first matching pair in the section's blocks wins; a later duplicate is shadowed, as in
// ReadSectionValues.
const TIniFile::Line* TIniFile::FindPair(const std::string& Section, const std::string& Key) const {
  const std::vector<std::size_t>* in = BlocksOf(Section);
  if (!in) return nullptr;
  for (const std::size_t bi : *in) {
    for (const Line& l : blocks_[bi].body)
      if (l.kind == Kind::Pair && SameName(l.name, Key)) return &l;
  }
  return nullptr;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
  const Line* l = FindPair(Section, Key);
  return l ? l->value : Default;
}

std::int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key,
                                   std::int32_t Default) const {
  const Line* l = FindPair(Section, Key);
  std::int32_t v;
  // A value that does not parse gives Default, the same as a missing key.
  return l && ParseInt32(l->value, v) ? v : Default;
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
  // "yes" is no integer, so it reads as Default.
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFile::EnsureLineEnding(Line& l) const {
  if (l.eol.empty()) l.eol = defaultEol_;
}

bool TIniFile::Changed() {
  modified_ = true;
  // While caching, reports success and leaves the write to UpdateFile or the destructor.
  return cacheUpdates_ ? true : UpdateFile();
}

bool TIniFile::WriteString(const std::string& Section, const std::string& Key,
                           const std::string& Value) {
  const std::string sec = Trim(Section), key = Trim(Key);
  if (sec.empty() || sec.find(']') != std::string::npos || HasLineBreak(sec)) {
    lastError_ = "invalid section name '" + Section + "'";
    return false;
  }
  // A key starting with ";", "#" or "[" would read back as a comment or a header, so it is
  // refused.
  if (key.empty() || key.find('=') != std::string::npos || HasLineBreak(key) || key[0] == ';' ||
      key[0] == '#' || key[0] == '[') {
    lastError_ = "invalid key name '" + Key + "'";
    return false;
  }
  std::string value = Value;
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  // "a\nb" is stored as "a b".
  value = Trim(value);

  // An unchanged value records nothing and writes nothing.
  if (!ApplyWrite(sec, key, value)) return true;
  changes_.push_back(Change{Change::Write, sec, key, value});
  return Changed();
}

bool TIniFile::ApplyWrite(const std::string& sec, const std::string& key,
                          const std::string& value) {
  // An existing key is changed in place, keeping its spelling and line end.
  const std::vector<std::size_t>* in = BlocksOf(sec);
  // Only the first match changes, and its line is rebuilt as name=value, so the spacing around "="
  // is lost.
  for (std::size_t bi : in ? *in : std::vector<std::size_t>{}) {
    for (Line& l : blocks_[bi].body) {
      if (l.kind == Kind::Pair && SameName(l.name, key)) {
        if (l.value == value) return false;
        l.text = l.name + "=" + value;
        l.value = value;
        return true;
      }
    }
  }

  Line nl;
  nl.kind = Kind::Pair;
  nl.name = key;
  nl.value = value;
  nl.text = key + "=" + value;
  nl.eol = defaultEol_;

  // A new key goes after the last non-blank line of the section's last block,
  // so blank separator lines stay where they are.
  if (in) {
    Block& b = blocks_[in->back()];
    // Steps back over trailing blank lines: for a body of "a=1", "", "" the new line goes in at
    // index 1, before the blanks.
    std::size_t at = b.body.size();
    while (at > 0 && Trim(b.body[at - 1].text).empty()) --at;
    // The line before may be the file's last one, without an ending; giving it one keeps the new
    // line from joining it.
    if (at > 0)
      EnsureLineEnding(b.body[at - 1]);
    else
      EnsureLineEnding(b.header);
    b.body.insert(b.body.begin() + static_cast<std::ptrdiff_t>(at), std::move(nl));
    return true;
  }

  // A new section goes at the end, after a blank line when the file has
  // content and does not end in one.
  Line* last = nullptr;
  // Walks back to the file's last line; an empty file leaves last null and adds no blank line.
  for (std::size_t bi = blocks_.size(); bi-- > 0 && !last;) {
    Block& b = blocks_[bi];
    if (!b.body.empty())
      last = &b.body.back();
    else if (b.hasHeader)
      last = &b.header;
  }
  if (last) {
    EnsureLineEnding(*last);
    if (!Trim(last->text).empty()) {
      Line blank;
      blank.eol = defaultEol_;
      blocks_.back().body.push_back(blank);
    }
  }
  Block nb;
  nb.hasHeader = true;
  nb.header.kind = Kind::Header;
  nb.header.name = sec;
  nb.header.text = "[" + sec + "]";
  nb.header.eol = defaultEol_;
  nb.body.push_back(std::move(nl));
  // The new block's index is its position before the push.
  sectionBlocks_[Folded(sec)].push_back(blocks_.size());
  blocks_.push_back(std::move(nb));
  return true;
}

bool TIniFile::WriteInteger(const std::string& Section, const std::string& Key,
                            std::int32_t Value) {
  return WriteString(Section, Key, std::to_string(Value));
}

bool TIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
  return WriteString(Section, Key, Value ? "1" : "0");
}

// Each section once, under the spelling of its first header.
std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const Block& b : blocks_)
    if (b.hasHeader && seen.insert(Folded(b.header.name)).second) out.push_back(b.header.name);
  return out;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& Section) const {
  std::vector<std::string> out;
  for (const auto& kv : ReadSectionValues(Section)) out.push_back(kv.first);
  return out;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(
    const std::string& Section) const {
  std::vector<std::pair<std::string, std::string>> out;
  std::unordered_set<std::string> seen;
  const std::vector<std::size_t>* in = BlocksOf(Section);
  for (std::size_t bi : in ? *in : std::vector<std::size_t>{}) {
    for (const Line& l : blocks_[bi].body)
      if (l.kind == Kind::Pair && seen.insert(Folded(l.name)).second)
        out.emplace_back(l.name, l.value);
  }
  return out;
}

bool TIniFile::SectionExists(const std::string& Section) const { return BlocksOf(Section) != nullptr; }

bool TIniFile::ValueExists(const std::string& Section, const std::string& Key) const {
  return FindPair(Section, Key) != nullptr;
}

// Unlike WriteString, Section is used as given, untrimmed.
bool TIniFile::EraseSection(const std::string& Section) {
  if (!ApplyErase(Section)) return true;
  changes_.push_back(Change{Change::Erase, Section, {}, {}});
  return Changed();
}

bool TIniFile::ApplyErase(const std::string& Section) {
  bool any = false;
  // The loop stops before blocks_[0], which has no header, and removes every block of the section.
  for (std::size_t i = blocks_.size(); i-- > 1;) {
    if (blocks_[i].hasHeader && SameName(blocks_[i].header.name, Section)) {
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
      any = true;
    }
  }
  if (any) IndexBlocks();
  return any;
}

bool TIniFile::DeleteKey(const std::string& Section, const std::string& Key) {
  if (!ApplyDelete(Section, Key)) return true;
  changes_.push_back(Change{Change::Delete, Section, Key, {}});
  return Changed();
}

bool TIniFile::ApplyDelete(const std::string& Section, const std::string& Key) {
  bool any = false;
  const std::vector<std::size_t>* in = BlocksOf(Section);
  for (std::size_t bi : in ? *in : std::vector<std::size_t>{}) {
    Block& b = blocks_[bi];
    // Going backwards keeps the erase from skipping lines; every duplicate of the key goes,
    // whereas a write changes only the first.
    for (std::size_t i = b.body.size(); i-- > 0;) {
      if (b.body[i].kind == Kind::Pair && SameName(b.body[i].name, Key)) {
        b.body.erase(b.body.begin() + static_cast<std::ptrdiff_t>(i));
        any = true;
      }
    }
  }
  return any;
}

std::string TIniFile::Text() const {
  std::string out = bom_;
  for (const Block& b : blocks_) {
    if (b.hasHeader) out += b.header.text + b.header.eol;
    for (const Line& l : b.body) out += l.text + l.eol;
  }
  return out;
}

bool TIniFile::UpdateFile() {
  if (!modified_) return true;
  // Another process (or another object of this one) may have written the
  // file since it was read here: under the lock between processes the file
  // is read again and this object's changes are made once more on what it
  // holds now, so neither side's lines are lost.
  TFileLock lock(fileName_);
  // Re-read under the lock so the changes are made on the file as it is now.
  Load();
  // changes_ and modified_ are kept, so a later UpdateFile can try again.
  if (!loaded_) {
    // Writing now would replace content we never saw.
    lastError_ = fileName_ + " could not be read, so it is not overwritten";
    return false;
  }
  // A replayed change that finds nothing to do (another writer made the same one) is harmless.
  for (const Change& c : changes_) {
    switch (c.kind) {
      case Change::Write: ApplyWrite(c.section, c.key, c.value); break;
      case Change::Erase: ApplyErase(c.section); break;
      case Change::Delete: ApplyDelete(c.section, c.key); break;
    }
  }
  std::string err;
  // Reset so NotDurable() speaks of this write only.
  notDurable_ = {};
  if (!WriteFileAtomic(fileName_, Text(), fileMode_, &err, &notDurable_)) {
    lastError_ = err;
    return false;
  }
  // Cleared only after a successful write; on failure the changes stay for the next attempt.
  changes_.clear();
  modified_ = false;
  lastError_.clear();
  return true;
}
