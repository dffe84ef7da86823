#include "data/packing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/bytes.h"
#include "core/folders.h"
#include "core/settingsstore.h"

const char* const ConvertServiceDefault = "http://www.quorvanta.com/tessaline/script/rodiriv_import/";
const char* const ConvertProbeDefault = "http://www.example.com/";

namespace {

constexpr const char* FingerprintValue = "Divefiles";

// Size and modification time of a file as read, to see whether anything
// wrote it before it is replaced.
struct TFileStamp {
  off_t Size = -1;
  struct timespec Modified {};
  bool operator==(const TFileStamp& o) const {
    return Size == o.Size && Modified.tv_sec == o.Modified.tv_sec && Modified.tv_nsec == o.Modified.tv_nsec;
  }
};

bool StampOf(const std::string& Path, TFileStamp& Stamp) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Stamp.Size = st.st_size;
  Stamp.Modified = st.st_mtim;
  return true;
}

// The dive files of the folder in directory order, regular files only.
bool ListDiveFiles(const std::string& Folder, std::vector<std::string>& Names,
                   const std::function<bool()>& Terminated, bool& Stopped) {
  Stopped = false;
  DIR* dir = ::opendir(Folder.c_str());
  if (!dir) return false;
  while (const dirent* e = ::readdir(dir)) {
    if (Terminated && Terminated()) {
      Stopped = true;
      break;
    }
    const std::string name = e->d_name;
    if (!name.ends_with(DiveFileExt)) continue;
    Names.push_back(name);
  }
  ::closedir(dir);
  return true;
}

std::string Join(const std::string& Folder, const std::string& Name) {
  return (Folder.empty() || Folder.back() == '/') ? Folder + Name : Folder + "/" + Name;
}

// The rewrites of a pass, committed in groups: one flush per group instead
// of one per file. A file is replaced only when it still has the stamp it
// had when it was read (nothing, such as a description save, wrote it
// meanwhile); a converted import form gets its old modification time back.
class TPassWriter {
 public:
  struct TCounts {
    int Packed = 0, Converted = 0, Left = 0;
  };
  bool Stage(const std::string& Path, const TMemoryStream& Data, const TFileStamp& Read, bool Converted) {
    if (!group_.Stage(Path, std::string(Data.begin(), Data.end()))) return false;
    if (pending_.empty()) started_ = std::chrono::steady_clock::now();
    pending_.push_back({Path, Read, Converted});
    if (std::chrono::steady_clock::now() - started_ >= std::chrono::seconds(1)) Commit();
    return true;
  }
  void Commit() {
    std::vector<std::string> replaced;
    group_.Commit(
        [&](const std::string& path) {
          TFileStamp now;
          for (const auto& p : pending_)
            if (p.Path == path) return StampOf(path, now) && now == p.Read;
          return false;
        },
        &replaced);
    for (const auto& p : pending_) {
      const bool done = std::find(replaced.begin(), replaced.end(), p.Path) != replaced.end();
      if (!done) {
        ++counts_.Left;
        if (p.Converted) ++importsLeft_;
        continue;
      }
      if (p.Converted) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, p.Read.Modified};
        ::utimensat(AT_FDCWD, p.Path.c_str(), times, 0);
        ++counts_.Converted;
      } else {
        ++counts_.Packed;
      }
    }
    pending_.clear();
  }
  const TCounts& Counts() const { return counts_; }
  int ImportsLeft() const { return importsLeft_; }

 private:
  struct TPending {
    std::string Path;
    TFileStamp Read;
    bool Converted;
  };
  TGroupCommit group_;
  std::vector<TPending> pending_;
  std::chrono::steady_clock::time_point started_;
  TCounts counts_;
  int importsLeft_ = 0;
};

bool ReadWhole(const std::string& Path, TMemoryStream& Out) {
  std::string data;
  if (!ReadFileBytes(Path, data)) return false;
  Out.assign(data.begin(), data.end());
  return true;
}

// The last four bytes of a file, read without loading it.
bool ReadTag(const std::string& Path, std::uint32_t& Tag, off_t& Size) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  Size = ok ? st.st_size : 0;
  Tag = 0;
  if (ok && st.st_size >= 4) {
    std::uint8_t b[4];
    ok = ::pread(fd, b, 4, st.st_size - 4) == 4;
    if (ok) Tag = LE32(b);
  }
  ::close(fd);
  return ok;
}

std::uint32_t ClockNonce() {
  std::mt19937 gen(static_cast<std::uint32_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  const std::uint32_t hi = gen() & 0xFFFFu, lo = gen() & 0xFFFFu;
  return (hi << 16) | lo;
}

std::uint32_t ReadSettingWord(TRegistry& Reg, const char* Name, std::uint32_t Default) {
  return Reg.ValueExists(Name) ? static_cast<std::uint32_t>(Reg.ReadInteger(Name)) : Default;
}

}  // namespace

// ---- Fingerprint ----------------------------------------------------------------

std::int32_t FolderFingerprintOf(const std::vector<std::uint64_t>& Sizes) {
  std::uint32_t sum = 0;
  for (std::uint64_t s : Sizes) sum += static_cast<std::uint32_t>(s);
  const std::uint32_t product = sum * static_cast<std::uint32_t>(Sizes.size());
  return static_cast<std::int32_t>(product);
}

bool FolderFingerprint(const std::string& Folder, std::int32_t& Fingerprint) {
  std::vector<std::string> names;
  bool stopped = false;
  if (!ListDiveFiles(Folder, names, nullptr, stopped)) return false;
  std::vector<std::uint64_t> sizes;
  for (const auto& n : names) {
    TFileStamp st;
    if (StampOf(Join(Folder, n), st)) sizes.push_back(static_cast<std::uint64_t>(st.Size));
  }
  Fingerprint = FolderFingerprintOf(sizes);
  return true;
}

// ---- Import conversion --------------------------------------------------------------

TConversionSettings ReadConversionSettings() {
  TConversionSettings s;
  s.ServiceAddress = ConvertServiceDefault;
  s.ProbeAddress = ConvertProbeDefault;
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(QVRegistryKey)) return s;
  if (reg.ValueExists("ConvertServiceURL")) s.ServiceAddress = reg.ReadString("ConvertServiceURL");
  if (reg.ValueExists("ConvertProbeURL")) s.ProbeAddress = reg.ReadString("ConvertProbeURL");
  s.Addend = ReadSettingWord(reg, "ConvertAddend", 0);
  s.RequestMix[0] = ReadSettingWord(reg, "ConvertRequestMix1", 0);
  s.RequestMix[1] = ReadSettingWord(reg, "ConvertRequestMix2", 0);
  for (int j = 0; j < 4; ++j) {
    const std::string name = "ConvertKeyMix" + std::to_string(j + 1);
    s.KeyMix[static_cast<std::size_t>(j)] = ReadSettingWord(reg, name.c_str(), 0);
  }
  return s;
}

std::uint32_t ConversionLengthWord(std::uint32_t L) {
  return (((L << 13) ^ (L >> 7)) + 0x5BD1E995u) ^ L;
}

std::uint32_t ConversionRequestCode(std::uint32_t L, std::uint32_t Nonce, const TConversionSettings& S) {
  const std::uint32_t a = (L * S.Addend + Nonce) ^ S.RequestMix[0];
  return a * (S.RequestMix[1] | 1u) + (Nonce ^ ConversionLengthWord(L));
}

std::string ConversionQuery(std::uint32_t Code, std::uint32_t Nonce) {
  char q[64];
  std::snprintf(q, sizeof q, "v=%u&m=%u&t=b", static_cast<unsigned>(Code), static_cast<unsigned>(Nonce));
  return q;
}

std::array<std::uint32_t, 4> ConversionKeyWords(const std::string& Body) {
  std::array<std::uint32_t, 4> words{};
  std::size_t pos = 0;
  for (std::size_t j = 0; j < 4 && pos <= Body.size(); ++j) {
    std::size_t nl = Body.find('\n', pos);
    if (nl == std::string::npos) nl = Body.size();
    std::string line = Body.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = nl + 1;
    // An integer: an optional sign and decimal digits, nothing else.
    std::size_t i = (!line.empty() && (line[0] == '-' || line[0] == '+')) ? 1 : 0;
    if (i >= line.size() || line.size() > 21) continue;
    bool digits = true;
    for (std::size_t k = i; k < line.size(); ++k) digits = digits && line[k] >= '0' && line[k] <= '9';
    if (!digits) continue;
    errno = 0;
    const long long v = std::strtoll(line.c_str(), nullptr, 10);
    if (errno == ERANGE) continue;
    words[j] = static_cast<std::uint32_t>(static_cast<unsigned long long>(v));
  }
  return words;
}

bool ConvertImportStream(TMemoryStream& Stream, const TConversionSettings& S, const TWebGet& Web,
                         std::optional<std::uint32_t> Nonce) {
  if (ClassifyStoredFile(Stream) != TStoredForm::Import || !Web) return false;
  TMemoryStream t(Stream);
  const std::size_t bodySize = t.size() - 4;
  if (bodySize > UINT32_MAX) {
    WipeStream(t);
    return false;
  }
  const auto L = static_cast<std::uint32_t>(bodySize);
  const std::uint32_t lengthWord = ConversionLengthWord(L);
  const std::uint32_t nonce = Nonce ? *Nonce : ClockNonce();
  const std::uint32_t code = ConversionRequestCode(L, nonce, S);
  const TWebReply reply = Web(S.ServiceAddress + ConversionQuery(code, nonce), S.ServiceTimeoutMs);
  std::array<std::uint32_t, 4> keys{};
  if (reply.Status == 200) keys = ConversionKeyWords(reply.Body);
  if (keys[3] == 0) {
    WipeStream(t);
    return false;
  }
  const std::size_t w = MaskWordCount(bodySize);
  for (std::size_t k = 0; k < w; ++k) {
    const std::uint32_t key = keys[k] ^ S.KeyMix[k] ^ lengthWord;
    PutLE32(t.data() + 4 * k, LE32(t.data() + 4 * k) ^ key);
  }
  ApplyMask(std::span<std::uint8_t>(t.data(), bodySize));
  PutLE32(t.data() + bodySize, SmallFormTag);

  // Keep the result only when it unpacks cleanly into something that can
  // be a dive: a wrong key would otherwise destroy the only copy.
  TMemoryStream check(t);
  TPackOutcome outcome{};
  SmallToLarge(check, &outcome);
  const bool sound = outcome == TPackOutcome::Unpacked && check.size() >= LargeFormMinSize;
  WipeStream(check);
  if (!sound) {
    WipeStream(t);
    return false;
  }
  Stream.swap(t);
  WipeStream(t);
  return true;
}

// ---- The pass -------------------------------------------------------------------------

TPackingPassResult RunPackingPass(const std::string& Folder, std::int32_t Stored, const TPackingPassHooks& Hooks) {
  TPackingPassResult r;
  auto terminated = [&] { return Hooks.Terminated && Hooks.Terminated(); };
  std::int32_t current = 0;
  if (!FolderFingerprint(Folder, current)) return r;
  if (terminated()) {
    r.Terminated = true;
    return r;
  }
  if (current == Stored) return r;
  r.Ran = true;

  std::vector<std::string> names;
  bool stopped = false;
  if (!ListDiveFiles(Folder, names, Hooks.Terminated, stopped)) return r;
  if (stopped) {
    r.Terminated = true;
    return r;
  }

  enum { NotProbed, Offline, Online } probe = NotProbed;
  TPassWriter writer;
  auto finish = [&] {
    writer.Commit();
    r.Packed = writer.Counts().Packed;
    r.Converted = writer.Counts().Converted;
    r.Left += writer.Counts().Left;
    r.ImportFormsLeft += writer.ImportsLeft();
  };
  for (const auto& name : names) {
    if (terminated()) {
      finish();
      r.Terminated = true;
      return r;
    }
    const std::string path = Join(Folder, name);
    std::uint32_t tag = 0;
    off_t size = 0;
    if (!ReadTag(path, tag, size) || size == 0) continue;
    if (tag == SmallFormTag) continue;

    TFileStamp stamp;
    TMemoryStream a;
    if (!StampOf(path, stamp) || !ReadWhole(path, a) || static_cast<off_t>(a.size()) != stamp.Size) {
      ++r.Left;
      if (tag == ImportFormTag) ++r.ImportFormsLeft;
      continue;
    }

    if (tag == ImportFormTag) {
      if (probe == NotProbed) {
        const TWebReply p = Hooks.Web ? Hooks.Web(Hooks.Conversion.ProbeAddress, Hooks.Conversion.ProbeTimeoutMs)
                                      : TWebReply{};
        probe = (p.Status == 200 || p.Status == 301 || p.Status == 302) ? Online : Offline;
      }
      const bool staged = probe == Online && ConvertImportStream(a, Hooks.Conversion, Hooks.Web) &&
                          writer.Stage(path, a, stamp, true);
      if (!staged) {
        ++r.Left;
        ++r.ImportFormsLeft;
      }
      WipeStream(a);
      continue;
    }

    // Large form: pack a copy, unpack a copy of that, and replace the file
    // only when every byte came back.
    TMemoryStream b(a);
    const bool packed = Hooks.Pack ? Hooks.Pack(b) : LargeToSmall(b);
    bool same = false;
    if (packed && ClassifyStoredFile(b) == TStoredForm::Small) {
      TMemoryStream c(b);
      TPackOutcome outcome{};
      SmallToLarge(c, &outcome);
      same = outcome == TPackOutcome::Unpacked && c == a;
    }
    if (!same || !writer.Stage(path, b, stamp, false)) ++r.Left;
  }
  finish();
  if (terminated()) {
    r.Terminated = true;
    return r;
  }
  std::int32_t after = 0;
  if (r.ImportFormsLeft == 0 && FolderFingerprint(Folder, after)) r.NewFingerprint = after;
  return r;
}

std::int32_t ReadStoredFingerprint() {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(QVRegistryKey) || !reg.ValueExists(FingerprintValue)) return 0;
  return reg.ReadInteger(FingerprintValue);
}

void StoreFingerprint(std::int32_t Fingerprint) {
  TRegistry reg;
  if (!reg.KeyExists(QVRegistryKey) || !reg.OpenKey(QVRegistryKey, false)) return;
  reg.WriteInteger(FingerprintValue, Fingerprint);
  reg.CloseKey();
}
