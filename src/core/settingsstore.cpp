#include "core/settingsstore.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/filelock.h"
#include "core/folders.h"
#include "core/utf8.h"

namespace settingsstore_detail {

struct Value {
  std::string name;
  int type = rdString;
  std::string text;  // UTF-8; integer and block values as their stored text
};

struct Key {
  std::string name;
  std::vector<Value> values;
  std::vector<Key> keys;
};

struct Document {
  Key root;  // the XMLReg element; its keys are the root keys
};

struct Change {
  enum Kind { CreateKey, SetValue, DeleteValue } kind = CreateKey;
  std::vector<std::string> path;
  Value value;
};

}  // namespace settingsstore_detail

namespace {

using settingsstore_detail::Change;
using settingsstore_detail::Document;
using settingsstore_detail::Key;
using settingsstore_detail::Value;

// Serialises every read and write of the settings file in the process.
std::mutex g_storeLock;
std::atomic<bool> g_wasReset{false};
std::string g_badFile;         // guarded by g_storeLock
std::string g_lastWriteError;  // guarded by g_storeLock
bool g_writeFailureTold = false;             // guarded by g_storeLock
bool g_notDurableTold = false;               // guarded by g_storeLock
TSettingsProblemListener* g_listener = nullptr;  // guarded by g_storeLock

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Key and value names match without regard to ASCII letter case, as
// registry names do; the stored spelling is kept.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

const char* RootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
    default: return nullptr;
  }
}

// K is Key or const Key.
template <typename K>
K* FindKey(K& k, const std::string& name) {
  for (K& s : k.keys)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

template <typename K>
K* FindPath(K& root, const std::vector<std::string>& path) {
  K* k = &root;
  for (const std::string& p : path) {
    k = FindKey(*k, p);
    if (!k) return nullptr;
  }
  return k;
}

Key* MakePath(Document& doc, const std::vector<std::string>& path, bool* created = nullptr) {
  Key* k = &doc.root;
  for (const std::string& p : path) {
    Key* s = FindKey(*k, p);
    if (!s) {
      k->keys.push_back(Key{p, {}, {}});
      s = &k->keys.back();
      if (created) *created = true;
    }
    k = s;
  }
  return k;
}

template <typename K>
auto FindValue(K& k, const std::string& name) -> decltype(&k.values.front()) {
  for (auto& v : k.values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

// The value Name of the key at path, or nullptr.
const Value* LookUp(const Document& doc, bool open, const std::vector<std::string>& path,
                    const std::string& name) {
  const Key* k = open ? FindPath(doc.root, path) : nullptr;
  return k ? FindValue(*k, name) : nullptr;
}

void Apply(Document& doc, const Change& c) {
  switch (c.kind) {
    case Change::CreateKey:
      MakePath(doc, c.path);
      break;
    case Change::SetValue: {
      Key* k = MakePath(doc, c.path);
      if (Value* v = FindValue(*k, c.value.name)) {
        v->type = c.value.type;
        v->text = c.value.text;
      } else {
        k->values.push_back(c.value);
      }
      break;
    }
    case Change::DeleteValue: {
      Key* k = FindPath(doc.root, c.path);
      if (!k) break;
      for (std::size_t i = 0; i < k->values.size(); ++i)
        if (SameName(k->values[i].name, c.value.name)) {
          k->values.erase(k->values.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      break;
    }
  }
}

// ---------------------------------------------------------------- writing

// Next code point of UTF-8 text; a byte that starts no valid sequence is
// taken as the ISO-8859-1 character of that byte.
std::uint32_t NextCodePoint(const std::string& s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int len = 0;
  std::uint32_t cp = 0;
  if (b < 0x80) {
    ++i;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    cp = b & 0x07;
  }
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return b;
  }
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  static const std::uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return b;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

// UTF-8 text as ISO-8859-1 XML character data; characters outside
// ISO-8859-1 and control characters become character references.
std::string Escape(const std::string& s, bool attribute) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::uint32_t cp = NextCodePoint(s, i);
    if (cp == '&')
      out += "&amp;";
    else if (cp == '<')
      out += "&lt;";
    else if (cp == '>')
      out += "&gt;";
    else if (cp == '"' && attribute)
      out += "&quot;";
    else if (cp < 0x20 || cp > 0xFF || cp == 0x7F)
      out += "&#" + std::to_string(cp) + ";";
    else
      out += static_cast<char>(cp);
  }
  return out;
}

void WriteKey(std::string& out, const Key& k, int depth);

// The values and subkeys of a key (or of the root element) at depth.
void WriteContent(std::string& out, const Key& k, int depth) {
  const std::string ind(static_cast<std::size_t>(depth) * 2, ' ');
  for (const Value& v : k.values)
    out += ind + "<Value Name=\"" + Escape(v.name, true) + "\" Type=\"" + std::to_string(v.type) +
           "\">" + Escape(v.text, false) + "</Value>\n";
  for (const Key& s : k.keys) WriteKey(out, s, depth);
}

void WriteKey(std::string& out, const Key& k, int depth) {
  const std::string ind(static_cast<std::size_t>(depth) * 2, ' ');
  out += ind + "<Key Name=\"" + Escape(k.name, true) + "\"";
  if (k.values.empty() && k.keys.empty()) {
    out += "/>\n";
    return;
  }
  out += ">\n";
  WriteContent(out, k, depth + 1);
  out += ind + "</Key>\n";
}

std::string Serialise(const Document& doc) {
  std::string out = "<?xml version=\"1.0\" encoding=\"ISO8859-1\"?>\n";
  if (doc.root.keys.empty() && doc.root.values.empty()) return out + "<XMLReg/>\n";
  out += "<XMLReg>\n";
  // Values outside any key belong to no key the program opens, but they are
  // the user's and are written back as they were read.
  WriteContent(out, doc.root, 1);
  out += "</XMLReg>\n";
  return out;
}

// ---------------------------------------------------------------- reading

// A small reader for the subset of XML the store needs: declaration,
// comments, processing instructions, elements with attributes, character
// data with the five named entities and character references, CDATA.
// Anything else, and anything not well-formed, is a parse error.
class XmlReader {
 public:
  explicit XmlReader(const std::string& data) : s_(data) {}

  bool Parse(Document& doc) {
    if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      pos_ = 3;
      utf8_ = true;
    }
    if (s_.compare(pos_, 5, "<?xml") == 0) {
      const std::size_t end = s_.find("?>", pos_);
      if (end == std::string::npos) return false;
      const std::string decl = s_.substr(pos_, end - pos_);
      std::string lower;
      for (char c : decl) lower += Lower(c);
      if (lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos)
        utf8_ = true;
      pos_ = end + 2;
    }
    if (!SkipMisc()) return false;
    std::string name;
    if (!Peek('<') || !ReadElementStart(name) || name != "XMLReg") return false;
    if (!ReadKeyContent(doc.root, selfClosed_, "XMLReg", 0)) return false;
    if (!SkipMisc()) return false;
    return pos_ == s_.size();
  }

 private:
  bool AtEnd() const { return pos_ >= s_.size(); }
  bool Peek(char c) const { return !AtEnd() && s_[pos_] == c; }
  bool StartsWith(const char* t) const { return s_.compare(pos_, std::strlen(t), t) == 0; }
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(s_[pos_])) ++pos_;
  }
  static bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == ':' || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
  }

  // Comments, processing instructions and blanks outside the root element.
  bool SkipMisc() {
    for (;;) {
      SkipSpace();
      if (StartsWith("<!--")) {
        if (!SkipComment()) return false;
      } else if (StartsWith("<?")) {
        const std::size_t end = s_.find("?>", pos_);
        if (end == std::string::npos) return false;
        pos_ = end + 2;
      } else {
        return true;
      }
    }
  }

  bool SkipComment() {
    const std::size_t end = s_.find("-->", pos_ + 4);
    if (end == std::string::npos) return false;
    pos_ = end + 3;
    return true;
  }

  bool ReadName(std::string& name) {
    const std::size_t start = pos_;
    while (!AtEnd() && IsNameChar(s_[pos_])) ++pos_;
    if (pos_ == start) return false;
    name = s_.substr(start, pos_ - start);
    return true;
  }

  // Raw file bytes to UTF-8.
  void AppendRaw(std::string& out, std::size_t from, std::size_t to) const {
    if (utf8_) {
      out.append(s_, from, to - from);
      return;
    }
    for (std::size_t i = from; i < to; ++i) AppendUtf8(out, static_cast<unsigned char>(s_[i]));
  }

  // Character data up to the next "<" (or the closing quote), entities
  // decoded.
  bool ReadText(std::string& out, char stop) {
    std::size_t run = pos_;
    while (!AtEnd() && s_[pos_] != '<' && s_[pos_] != stop) {
      if (s_[pos_] != '&') {
        ++pos_;
        continue;
      }
      AppendRaw(out, run, pos_);
      const std::size_t semi = s_.find(';', pos_);
      if (semi == std::string::npos || semi - pos_ > 12) return false;
      const std::string ent = s_.substr(pos_ + 1, semi - pos_ - 1);
      if (ent == "amp") out += '&';
      else if (ent == "lt") out += '<';
      else if (ent == "gt") out += '>';
      else if (ent == "quot") out += '"';
      else if (ent == "apos") out += '\'';
      else if (ent.size() >= 2 && ent[0] == '#') {
        const bool hex = ent[1] == 'x';
        const std::string digits = ent.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        std::uint32_t cp = 0;
        for (char c : digits) {
          int d;
          const char l = Lower(c);
          if (l >= '0' && l <= '9') d = l - '0';
          else if (hex && l >= 'a' && l <= 'f') d = l - 'a' + 10;
          else return false;
          cp = cp * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d);
          if (cp > 0x10FFFF) return false;
        }
        AppendUtf8(out, cp);
      } else {
        return false;
      }
      pos_ = semi + 1;
      run = pos_;
    }
    AppendRaw(out, run, pos_);
    return true;
  }

  // "<Name attr=... >" or "/>": reads the name and attributes; sets
  // selfClosed_.
  bool ReadElementStart(std::string& name) {
    ++pos_;  // '<'
    if (!ReadName(name)) return false;
    attrs_.clear();
    for (;;) {
      const std::size_t before = pos_;
      SkipSpace();
      if (AtEnd()) return false;
      if (StartsWith("/>")) {
        pos_ += 2;
        selfClosed_ = true;
        return true;
      }
      if (Peek('>')) {
        ++pos_;
        selfClosed_ = false;
        return true;
      }
      if (pos_ == before) return false;  // attributes are separated by blanks
      std::string an, av;
      if (!ReadName(an)) return false;
      SkipSpace();
      if (!Peek('=')) return false;
      ++pos_;
      SkipSpace();
      if (!Peek('"') && !Peek('\'')) return false;
      const char q = s_[pos_++];
      if (!ReadText(av, q) || !Peek(q)) return false;
      ++pos_;
      for (const auto& a : attrs_)
        if (a.first == an) return false;  // duplicate attribute
      attrs_.emplace_back(an, av);
    }
  }

  const std::string* Attr(const std::vector<std::pair<std::string, std::string>>& attrs,
                          const char* n) const {
    for (const auto& a : attrs)
      if (a.first == n) return &a.second;
    return nullptr;
  }

  // Content of a Key (or the XMLReg root) up to its end tag: Key and Value
  // children fill `into`; other elements are checked for well-formedness
  // and ignored.
  bool ReadKeyContent(Key& into, bool selfClosed, const std::string& endName, int depth) {
    if (selfClosed) return true;
    if (depth > 64) return false;
    for (;;) {
      if (AtEnd()) return false;
      if (StartsWith("</")) return ReadEndTag(endName);
      if (SkipMarkup()) {
        if (failed_) return false;
        continue;
      }
      if (StartsWith("<![CDATA[") || StartsWith("<!")) return false;  // no text, no DTD here
      if (Peek('<')) {
        std::string name;
        if (!ReadElementStart(name)) return false;
        const auto attrs = attrs_;
        const bool sc = selfClosed_;
        const std::string* nm = Attr(attrs, "Name");
        if (name == "Key" && nm) {
          Key* k = FindKey(into, *nm);
          if (!k) {
            into.keys.push_back(Key{*nm, {}, {}});
            k = &into.keys.back();
          }
          if (!ReadKeyContent(*k, sc, "Key", depth + 1)) return false;
        } else if (name == "Value" && nm) {
          std::string vtext;
          if (!ReadValueContent(vtext, sc, depth + 1)) return false;
          int type = 0;
          const std::string* ty = Attr(attrs, "Type");
          bool typeOk = ty && !ty->empty() && ty->size() < 6;
          if (typeOk)
            for (char c : *ty) {
              if (c < '0' || c > '9') typeOk = false;
              else type = type * 10 + (c - '0');
            }
          // A value without a usable type cannot be read as anything; it is
          // left out.
          if (typeOk) {
            if (Value* v = FindValue(into, *nm)) {
              v->type = type;
              v->text = std::move(vtext);
            } else {
              into.values.push_back(Value{*nm, type, std::move(vtext)});
            }
          }
        } else {
          if (!SkipElement(name, sc, depth + 1)) return false;
        }
        continue;
      }
      std::string text;
      if (!ReadText(text, '<')) return false;
      for (char c : text)
        if (!IsSpace(c)) return false;  // stray text between elements
    }
  }

  // Text of a Value element: character data and CDATA; child elements are
  // not part of the value.
  bool ReadValueContent(std::string& text, bool selfClosed, int depth) {
    return ReadContent("Value", selfClosed, depth, &text);
  }

  bool ReadEndTag(const std::string& expected) {
    pos_ += 2;
    std::string n;
    if (!ReadName(n)) return false;
    SkipSpace();
    if (!Peek('>')) return false;
    ++pos_;
    return n == expected;
  }

  // Skips a comment or processing instruction at the current place; true
  // when there was one (failed_ set when it is not closed).
  bool SkipMarkup() {
    if (StartsWith("<!--")) {
      failed_ = !SkipComment();
      return true;
    }
    if (StartsWith("<?")) {
      const std::size_t end = s_.find("?>", pos_);
      failed_ = end == std::string::npos;
      if (!failed_) pos_ = end + 2;
      return true;
    }
    return false;
  }

  bool SkipElement(const std::string& name, bool selfClosed, int depth) {
    return ReadContent(name, selfClosed, depth, nullptr);
  }

  // Reads an element's content up to its end tag. Character data and CDATA
  // go to text when it is given; child elements are skipped.
  bool ReadContent(const std::string& name, bool selfClosed, int depth, std::string* text) {
    if (selfClosed) return true;
    if (depth > 64) return false;
    std::string ignored;
    std::string& out = text ? *text : ignored;
    for (;;) {
      if (AtEnd()) return false;
      if (StartsWith("</")) return ReadEndTag(name);
      if (StartsWith("<![CDATA[")) {
        const std::size_t end = s_.find("]]>", pos_ + 9);
        if (end == std::string::npos) return false;
        if (text) AppendRaw(out, pos_ + 9, end);
        pos_ = end + 3;
        continue;
      }
      if (SkipMarkup()) {
        if (failed_) return false;
        continue;
      }
      if (StartsWith("<!")) return false;
      if (Peek('<')) {
        std::string child;
        if (!ReadElementStart(child) || !SkipElement(child, selfClosed_, depth + 1)) return false;
        continue;
      }
      if (!ReadText(out, '<')) return false;
      if (!text) ignored.clear();
    }
  }

  const std::string& s_;
  std::size_t pos_ = 0;
  bool utf8_ = false;
  bool selfClosed_ = false;
  std::vector<std::pair<std::string, std::string>> attrs_;
  bool failed_ = false;
};

}  // namespace

namespace {

enum class LoadResult { Ok, Missing, Garbled, Unreadable };

// Reads and parses the settings file. Called with g_storeLock held.
LoadResult LoadDocument(const std::string& file, Document& doc, std::string& error) {
  doc = Document{};
  std::string data;
  bool notFound = false;
  if (!ReadFileBytes(file, data, &notFound, &error)) {
    if (notFound) {
      error.clear();
      return LoadResult::Missing;
    }
    return LoadResult::Unreadable;
  }
  XmlReader reader(data);
  if (!reader.Parse(doc)) {
    doc = Document{};
    error = file + " cannot be parsed";
    return LoadResult::Garbled;
  }
  return LoadResult::Ok;
}

// Moves a file that cannot be parsed out of the way under the first free
// name of "<name>.bad", "<name>.bad2", "<name>.bad3", ...: a copy set aside
// earlier is never replaced. The new name is made as a second link first,
// which fails rather than replace anything that is there.
bool SetAside(const std::string& file, std::string& bad, std::string& error) {
  for (int n = 1; n <= 9999; ++n) {
    bad = file + ".bad" + (n == 1 ? std::string() : std::to_string(n));
    if (::link(file.c_str(), bad.c_str()) == 0) {
      if (::unlink(file.c_str()) == 0) return true;
      const int e = errno;
      ::unlink(bad.c_str());
      error = file + " cannot be parsed and cannot be set aside: " + std::strerror(e);
      return false;
    }
    if (errno == EEXIST) continue;
    // A file system without links: rename, but only onto a free name.
    struct stat st{};
    if (::lstat(bad.c_str(), &st) != 0 && errno == ENOENT &&
        std::rename(file.c_str(), bad.c_str()) == 0)
      return true;
    error = file + " cannot be parsed and cannot be renamed to " + bad + ": " + std::strerror(errno);
    return false;
  }
  error = file + " cannot be parsed and there is no free name to set it aside";
  return false;
}

// Loads the file; a garbled one is renamed to "<name>.bad" and the store
// starts empty. False when the file exists but must not be overwritten
// (it cannot be read, or a garbled file could not be set aside). Called
// with g_storeLock held.
bool LoadOrSetAside(const std::string& file, Document& doc, std::string& error) {
  switch (LoadDocument(file, doc, error)) {
    case LoadResult::Ok:
    case LoadResult::Missing:
      return true;
    case LoadResult::Unreadable:
      return false;
    case LoadResult::Garbled: {
      std::string bad;
      if (!SetAside(file, bad, error)) return false;
      g_badFile = bad;
      g_wasReset.store(true);
      error.clear();
      return true;
    }
  }
  return false;
}

std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = xdg && *xdg == '/' ? std::string(xdg) : HomeFolder() + "/.config";
  return base + "/quorvanta/";
}

bool ParseUInt32Text(const std::string& t, std::int32_t& out) {
  std::size_t i = 0;
  bool neg = false;
  if (!t.empty() && t[0] == '-') {  // tolerated in hand-edited files
    neg = true;
    i = 1;
  }
  if (i >= t.size() || t.size() - i > 10) return false;
  std::uint64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(t[i] - '0');
  }
  if (neg) {
    if (v > 0x80000000ull) return false;
    out = static_cast<std::int32_t>(-static_cast<std::int64_t>(v));
    return true;
  }
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool DecodeHex(const std::string& t, std::vector<std::uint8_t>& out) {
  out.clear();
  if (t.size() % 2 != 0) return false;
  out.reserve(t.size() / 2);
  for (std::size_t i = 0; i < t.size(); i += 2) {
    const int hi = HexDigit(t[i]), lo = HexDigit(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

}  // namespace

std::string SettingsProblemText(const std::string& File, const std::string& What,
                                const std::string& Reason) {
  return "settings cannot be " + What + " at " + File + ": " + Reason +
         "; changes will not be kept";
}

std::string SettingsNotDurableText(const std::string& File, int Errno) {
  return "The settings file " + File + " " + NotDurableWords(Errno) + ".";
}

void SetSettingsProblemListener(TSettingsProblemListener* Listener) {
  std::lock_guard<std::mutex> lock(g_storeLock);
  g_listener = Listener;
  g_writeFailureTold = false;
  g_notDurableTold = false;
}

std::string SettingsAccessProblem() {
  const std::string file = SettingsFileName();
  const std::string folder = file.substr(0, file.rfind('/'));
  struct stat st{};
  if (::stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return SettingsProblemText(file, "read", std::strerror(EISDIR));
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return SettingsProblemText(file, "read", std::strerror(errno));
    ::close(fd);
    if (!S_ISREG(st.st_mode)) return SettingsProblemText(file, "read", "not a regular file");
  } else if (errno != ENOENT) {
    return SettingsProblemText(file, "read", std::strerror(errno));
  }
  // Writing means a temporary file beside the settings file renamed over it:
  // the folder must take a new file. A probe file shows it the way the write
  // would (permissions, a read-only mount, a full disk of inodes).
  if (!ForceDirectories(folder, PrivateFolderMode))
    return SettingsProblemText(file, "written", "its folder cannot be created");
  std::string probe = folder + "/.quorvanta_write_probe_XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return SettingsProblemText(file, "written", std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return std::string();
}

std::string SettingsFileName() {
  std::string folder = RegistryXMLPath.empty() ? ConfigFolder() : RegistryXMLPath;
  if (folder.back() != '/') folder += '/';
  return folder + (RegistryXMLFileName.empty() ? std::string("reg.xml") : RegistryXMLFileName);
}

bool SettingsFileWasReset() { return g_wasReset.exchange(false); }

std::string SettingsBadFileName() {
  std::lock_guard<std::mutex> lock(g_storeLock);
  return g_badFile;
}

std::string SettingsLastWriteError() {
  std::lock_guard<std::mutex> lock(g_storeLock);
  return g_lastWriteError;
}

bool ParseSettingsText(const std::string& Data, std::string* Normalised) {
  Document doc;
  XmlReader reader(Data);
  if (!reader.Parse(doc)) return false;
  if (Normalised) *Normalised = Serialise(doc);
  return true;
}

std::string SettingsNormalisedText(const std::string& FileName) {
  std::lock_guard<std::mutex> lock(g_storeLock);
  Document doc;
  std::string error;
  return LoadDocument(FileName, doc, error) == LoadResult::Ok ? Serialise(doc) : std::string();
}

TRegistry::TRegistry() : doc_(std::make_unique<Document>()) {
  fileName_ = SettingsFileName();
  ForceDirectories(fileName_.substr(0, fileName_.rfind('/')), PrivateFolderMode);
  // A file that cannot be read is left as it is; lastError_ says why, and
  // Flush tries it again before writing. Setting a garbled file aside is a
  // change of the file, so it is done under the lock between processes
  // (always taken before the store lock, as Flush takes them).
  {
    std::lock_guard<std::mutex> lock(g_storeLock);
    if (LoadDocument(fileName_, *doc_, lastError_) != LoadResult::Garbled) return;
  }
  TFileLock fileLock(fileName_);
  std::lock_guard<std::mutex> lock(g_storeLock);
  LoadOrSetAside(fileName_, *doc_, lastError_);
}

TRegistry::~TRegistry() {
  if (!changes_.empty()) Flush();
}

std::vector<std::string> TRegistry::ResolvePath(const std::string& KeyPath) const {
  std::vector<std::string> path;
  const char* root = RootName(RootKey);
  if (!root) return path;
  const bool absolute = !KeyPath.empty() && KeyPath[0] == '\\';
  if (open_ && !absolute && !current_.empty() && SameName(current_[0], root))
    path = current_;
  else
    path.push_back(root);
  std::size_t start = 0;
  while (start <= KeyPath.size()) {
    std::size_t sep = KeyPath.find('\\', start);
    if (sep == std::string::npos) sep = KeyPath.size();
    if (sep > start) path.push_back(KeyPath.substr(start, sep - start));
    start = sep + 1;
  }
  return path;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  std::vector<std::string> path = ResolvePath(Key);
  if (path.empty()) {
    lastError_ = "unknown root key";
    return false;
  }
  if (open_) CloseKey();
  if (!FindPath(doc_->root, path)) {
    if (!CanCreate) {
      lastError_ = "key " + Key + " does not exist";
      return false;
    }
    bool created = false;
    MakePath(*doc_, path, &created);
    if (created) changes_.push_back(Change{Change::CreateKey, path, {}});
  }
  current_ = std::move(path);
  open_ = true;
  readOnly_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  if (!OpenKey(Key, false)) return false;
  readOnly_ = true;
  return true;
}

bool TRegistry::KeyExists(const std::string& Key) const {
  const auto path = ResolvePath(Key);
  return !path.empty() && FindPath(doc_->root, path) != nullptr;
}

bool TRegistry::CloseKey() {
  const bool ok = changes_.empty() || Flush();
  current_.clear();
  open_ = false;
  readOnly_ = false;
  return ok;
}

bool TRegistry::Modified() const { return !changes_.empty(); }

bool TRegistry::Flush() {
  if (changes_.empty()) return true;
  // Other processes (a second program on the same home folder, the command
  // line tool) merge into the same file: the read-merge-write below is one
  // step for all of them.
  TFileLock fileLock(fileName_);
  std::unique_lock<std::mutex> lock(g_storeLock);
  // Merge onto the file as it is now, so changes that other store objects
  // made since this one was created are kept. A file that still cannot be
  // read or set aside is not overwritten; one that was broken when this
  // object was created may have been repaired since.
  Document merged;
  std::string err;
  auto failed = [&](const std::string& why) {
    lastError_ = why;
    g_lastWriteError = why;
    TSettingsProblemListener* tell = g_writeFailureTold ? nullptr : g_listener;
    g_writeFailureTold = true;
    const std::string text = SettingsProblemText(fileName_, "written", why);
    lock.unlock();
    if (tell) tell->SettingsWriteFailed(text);
    return false;
  };
  if (!LoadOrSetAside(fileName_, merged, err))
    return failed(err.empty() ? fileName_ + " is not overwritten" : err);
  for (const Change& c : changes_) Apply(merged, c);
  ForceDirectories(fileName_.substr(0, fileName_.rfind('/')), PrivateFolderMode);
  TNotDurable notDurable;
  if (!WriteFileAtomic(fileName_, Serialise(merged), PrivateFileMode, &err, &notDurable))
    return failed("the settings were not saved: " + err);
  g_lastWriteError.clear();
  lastError_.clear();
  changes_.clear();
  *doc_ = std::move(merged);
  // Saved, but the disk may not keep it: said once, as a failure is.
  if (notDurable && !g_notDurableTold && g_listener) {
    g_notDurableTold = true;
    TSettingsProblemListener* tell = g_listener;
    const std::string text = SettingsNotDurableText(fileName_, notDurable.Errno);
    lock.unlock();
    tell->SettingsNotDurable(text);
  }
  return true;
}

bool TRegistry::ValueExists(const std::string& Name) const {
  return LookUp(*doc_, open_, current_, Name) != nullptr;
}

TRegDataType TRegistry::GetDataType(const std::string& Name) const {
  const Value* v = LookUp(*doc_, open_, current_, Name);
  if (!v || v->type < rdInteger || v->type > rdBinary) return rdUnknown;
  return static_cast<TRegDataType>(v->type);
}

int TRegistry::GetDataSize(const std::string& Name) const {
  const Value* v = LookUp(*doc_, open_, current_, Name);
  if (!v) return -1;
  switch (v->type) {
    case rdInteger: {
      std::int32_t i;
      return ParseUInt32Text(v->text, i) ? 4 : -1;
    }
    case rdString:
      return static_cast<int>(v->text.size());
    case rdBinary: {
      std::vector<std::uint8_t> b;
      return DecodeHex(v->text, b) ? static_cast<int>(b.size()) : -1;
    }
    default:
      return -1;
  }
}

std::int32_t TRegistry::ReadInteger(const std::string& Name) {
  const Value* v = LookUp(*doc_, open_, current_, Name);
  std::int32_t out = 0;
  if (!v || v->type != rdInteger || !ParseUInt32Text(v->text, out)) {
    lastError_ = "no integer value " + Name;
    return 0;
  }
  return out;
}

bool TRegistry::ReadBool(const std::string& Name) { return ReadInteger(Name) != 0; }

std::string TRegistry::ReadString(const std::string& Name) {
  const Value* v = LookUp(*doc_, open_, current_, Name);
  if (!v || v->type != rdString) {
    lastError_ = "no string value " + Name;
    return std::string();
  }
  return v->text;
}

std::vector<std::uint8_t> TRegistry::ReadBinaryData(const std::string& Name) {
  const Value* v = LookUp(*doc_, open_, current_, Name);
  std::vector<std::uint8_t> out;
  if (!v || v->type != rdBinary || !DecodeHex(v->text, out)) {
    lastError_ = "no byte block value " + Name;
    out.clear();
  }
  return out;
}

int TRegistry::ReadBinaryData(const std::string& Name, void* Buffer, int BufSize) {
  const Value* v = LookUp(*doc_, open_, current_, Name);
  std::vector<std::uint8_t> data;
  if (!v || v->type != rdBinary || !DecodeHex(v->text, data)) {
    lastError_ = "no byte block value " + Name;
    return -1;
  }
  if (BufSize < 0 || data.size() > static_cast<std::size_t>(BufSize)) {
    lastError_ = "buffer too small for " + Name;
    return -1;
  }
  if (!data.empty()) std::memcpy(Buffer, data.data(), data.size());
  return static_cast<int>(data.size());
}

bool TRegistry::WriteValue(const std::string& Name, int Type, std::string Text) {
  if (!open_ || readOnly_ || Name.empty()) {
    lastError_ = !open_ ? "no key is open" : readOnly_ ? "the key is open read-only" : "empty value name";
    return false;
  }
  Change c{Change::SetValue, current_, Value{Name, Type, std::move(Text)}};
  Apply(*doc_, c);
  changes_.push_back(std::move(c));
  return true;
}

bool TRegistry::WriteInteger(const std::string& Name, std::int32_t Value) {
  return WriteValue(Name, rdInteger, std::to_string(static_cast<std::uint32_t>(Value)));
}

bool TRegistry::WriteBool(const std::string& Name, bool Value) {
  return WriteInteger(Name, Value ? 1 : 0);
}

bool TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  return WriteValue(Name, rdString, Value);
}

bool TRegistry::WriteBinaryData(const std::string& Name, const void* Buffer, int BufSize) {
  if (BufSize < 0 || (BufSize > 0 && !Buffer)) {
    lastError_ = "invalid buffer for " + Name;
    return false;
  }
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(static_cast<std::size_t>(BufSize) * 2);
  const auto* p = static_cast<const std::uint8_t*>(Buffer);
  for (int i = 0; i < BufSize; ++i) {
    hex += digits[p[i] >> 4];
    hex += digits[p[i] & 0x0F];
  }
  return WriteValue(Name, rdBinary, std::move(hex));
}

bool TRegistry::DeleteValue(const std::string& Name) {
  if (!open_ || readOnly_ || !ValueExists(Name)) return false;
  Change c{Change::DeleteValue, current_, Value{Name, 0, {}}};
  Apply(*doc_, c);
  changes_.push_back(std::move(c));
  return true;
}
