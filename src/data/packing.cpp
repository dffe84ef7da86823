#include "data/packing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/boundedqueue.h"
#include "core/bytes.h"
#include "core/fd.h"
#include "core/folders.h"
#include "core/settingsstore.h"
#include "core/webaddress.h"

const char* const ConvertServiceDefault = "https://www.quorvanta.example/tessaline/script/rodiriv_import/";

namespace {

constexpr const char* FingerprintValue = "Divefiles";

// What a file was when it was read (which file, its size and modification
// time), to see whether anything wrote or replaced it before it is
// replaced in turn.
struct TFileStamp {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = -1;
  struct timespec Modified {};
  bool operator==(const TFileStamp& o) const {
    return Device == o.Device && Inode == o.Inode && Size == o.Size && Modified.tv_sec == o.Modified.tv_sec &&
           Modified.tv_nsec == o.Modified.tv_nsec;
  }
};

TFileStamp StampOf(const struct stat& St) { return {St.st_dev, St.st_ino, St.st_size, St.st_mtim}; }

bool StampOf(const std::string& Path, TFileStamp& Stamp) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Stamp = StampOf(st);
  return true;
}

// The dive files of the folder in directory order, with their sizes
// (regular files only).
struct TListedFile {
  std::string Name;
  std::uint64_t Size = 0;
};
bool ListDiveFiles(const std::string& Folder, std::vector<TListedFile>& Files,
                   const std::function<bool()>& Terminated, bool& Stopped) {
  Stopped = false;
  DIR* dir = ::opendir(Folder.c_str());
  if (!dir) return false;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (Terminated && Terminated()) {
      Stopped = true;
      break;
    }
    const std::string name = e->d_name;
    if (!name.ends_with(DiveFileExt)) continue;
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    Files.push_back({name, static_cast<std::uint64_t>(st.st_size)});
  }
  ::closedir(dir);
  return true;
}

std::int32_t FingerprintOf(const std::vector<TListedFile>& Files) {
  std::vector<std::uint64_t> sizes;
  sizes.reserve(Files.size());
  for (const auto& f : Files) sizes.push_back(f.Size);
  return FolderFingerprintOf(sizes);
}

std::string Join(const std::string& Folder, const std::string& Name) {
  return (Folder.empty() || Folder.back() == '/') ? Folder + Name : Folder + "/" + Name;
}

// One dive file opened for reading: its stamp, mode and last four bytes.
struct TOpenedFile {
  TFd Fd;
  TFileStamp Stamp;
  mode_t Mode = 0;
  std::uint32_t Tag = 0;

  bool Open(const std::string& Path) {
    Fd = TFd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (Fd.Get() < 0 || ::fstat(Fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    Stamp = StampOf(st);
    Mode = st.st_mode & 07777;
    Tag = 0;
    if (st.st_size >= 4) {
      std::uint8_t b[4];
      if (::pread(Fd.Get(), b, 4, st.st_size - 4) != 4) return false;
      Tag = LE32(b);
    }
    return true;
  }
  // The whole file as it was stamped. No dive file is larger than a large
  // form may be.
  bool Read(TMemoryStream& Out) const {
    const auto size = static_cast<std::size_t>(Stamp.Size);
    if (size > MaxLargeFormSize) return false;
    try {
      Out.resize(size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::size_t done = 0;
    while (done < size) {
      const ssize_t r = ::pread(Fd.Get(), Out.data() + done, size - done, static_cast<off_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += static_cast<std::size_t>(r);
    }
    return true;
  }
};

// The rewrites of a pass, checked, written and committed on a thread of
// their own while the pass goes on packing the next files, in the order
// they were handed over. A packed form is written only when it unpacks to
// every byte of the large form it was packed from. The rewrites are
// committed in groups: a group is flushed to disk once (after a number of
// files, at the latest a second after its first file was staged, and at
// the end), and only then are its files renamed into place. A file is
// replaced only when it is still the file that was read, with the size and
// modification time it had then (nothing, such as a description save,
// wrote it meanwhile); a converted import form gets its old modification
// time back.
//
// The file replaced is still open (from its reading) when it is renamed
// over, and is closed afterwards by one of a few threads of its own: that is
// when the file system frees its blocks, and some file systems wait for the
// disk there (to discard them), file by file. This way neither the packing
// nor the renames wait with them, and the waits of several files overlap.
class TPassWriter {
 public:
  struct TCounts {
    int Packed = 0, Converted = 0, Left = 0, ImportsLeft = 0;
    bool Failed = false;  // a rewrite could not be written or put in place
    // Rewrites in place whose folder could not be flushed after them.
    TNotDurable NotDurable;
  };
  // Throws std::system_error when its threads cannot be started.
  TPassWriter() {
    writer_ = std::thread([this] { Write(); });
    try {
      for (auto& r : releasers_) r = std::thread([this] { Release(); });
    } catch (...) {
      Finish();
      throw;
    }
  }
  ~TPassWriter() { Finish(); }
  TPassWriter(const TPassWriter&) = delete;
  TPassWriter& operator=(const TPassWriter&) = delete;

  // Hands a packed large form over with the form it was packed from and
  // the file it was read from (still open).
  void StagePacked(std::string Path, TOpenedFile& Read, TMemoryStream Large, TMemoryStream Small) {
    queue_.Put({std::move(Path), std::move(Read.Fd), Read.Stamp, Read.Mode, std::move(Large), std::move(Small), false});
  }
  // Hands a converted import form over (checked by its conversion).
  void StageConverted(std::string Path, TOpenedFile& Read, TMemoryStream Small) {
    queue_.Put({std::move(Path), std::move(Read.Fd), Read.Stamp, Read.Mode, {}, std::move(Small), true});
  }
  // A stream handed over before and done with (its old bytes still in it),
  // to be filled again: the pass reads and packs file after file into the
  // same few buffers, so no memory is given back to the system and faulted
  // in again per file. False when none is free.
  bool TakeSpare(TMemoryStream& Stream) {
    std::lock_guard lock(spareLock_);
    if (spare_.empty()) return false;
    Stream.swap(spare_.back());
    spare_.pop_back();
    return true;
  }
  // Wipes and releases every spare stream (the pass is done).
  void DropSpares() {
    std::lock_guard lock(spareLock_);
    for (auto& s : spare_) WipeStream(s);
    spare_.clear();
  }

  // Waits until every rewrite handed over is written and committed (or
  // left) and every replaced file released; the counts are final then.
  const TCounts& Finish() {
    if (writer_.joinable()) {
      queue_.Close();
      writer_.join();
      released_.Close();
      for (auto& r : releasers_)
        if (r.joinable()) r.join();
    }
    return counts_;
  }

 private:
  static constexpr std::size_t MaxWaiting = 64;  // handed over, not yet written
  static constexpr std::size_t GroupFiles = 32;  // written, committed together
  static constexpr std::chrono::seconds GroupAge{1};
  static constexpr std::size_t Releasers = 16;  // replaced files closed side by side
  static constexpr std::size_t MaxSpare = 2 * MaxWaiting + 8;  // streams kept for the pass to fill again
  struct TItem {
    std::string Path;
    TFd Old;  // the file as read
    TFileStamp Read;
    mode_t Mode;
    TMemoryStream Large;  // the plain form a packed one must unpack to (none for a conversion)
    TMemoryStream Small;
    bool Converted;
  };
  struct TPending {
    std::string Path;
    TFd Old;
    TFileStamp Read;
    bool Converted;
  };

  void Write() {
    std::deque<TItem> batch;
    bool broken = false;  // out of memory once: nothing more is written
    for (;;) {
      const bool closed = pending_.empty() ? queue_.Take(batch) : queue_.Take(batch, started_ + GroupAge);
      try {
        for (auto& item : batch) {
          if (broken) {
            Left(item.Converted);
            continue;
          }
          Stage(item);
          if (GroupDue()) Commit();
        }
        if (!pending_.empty() && (closed || GroupDue())) Commit();
      } catch (const std::exception&) {
        // The staged files are dropped; the files themselves stay as read.
        broken = true;
        counts_.Failed = true;
        group_.Discard();
        for (const auto& p : pending_) Left(p.Converted);
        pending_.clear();
      }
      batch.clear();
      if (closed) return;
    }
  }

  bool GroupDue() const {
    return !pending_.empty() &&
           (pending_.size() >= GroupFiles || std::chrono::steady_clock::now() - started_ >= GroupAge);
  }

  // Keeps a stream done with for the pass to fill again (its bytes are
  // overwritten then, or wiped with the spares at the end); beyond a few
  // the rest is wiped and released at once.
  void GiveBack(TMemoryStream& Stream) {
    if (Stream.capacity() == 0) return;
    {
      std::lock_guard lock(spareLock_);
      if (spare_.size() < MaxSpare) {
        spare_.emplace_back().swap(Stream);
        return;
      }
    }
    WipeStream(Stream);
  }

  void Stage(TItem& Item) {
    if (!Item.Converted) {
      const bool same = checker_.UnpacksTo(Item.Small, Item.Large);
      GiveBack(Item.Large);
      if (!same) {
        GiveBack(Item.Small);
        Left(false);
        return;
      }
    }
    const std::string_view bytes(reinterpret_cast<const char*>(Item.Small.data()), Item.Small.size());
    const bool staged = group_.Stage(Item.Path, bytes, static_cast<int>(Item.Mode));
    GiveBack(Item.Small);
    if (!staged) {
      Left(Item.Converted);
      counts_.Failed = true;
      return;
    }
    if (pending_.empty()) started_ = std::chrono::steady_clock::now();
    pending_.push_back({std::move(Item.Path), std::move(Item.Old), Item.Read, Item.Converted});
  }

  void Left(bool Converted) {
    ++counts_.Left;
    if (Converted) ++counts_.ImportsLeft;
  }

  void Commit() {
    // Which staged files are still as they were read (asked per path, just
    // before each rename).
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < pending_.size(); ++i) index.emplace(pending_[i].Path, i);
    enum TAnswer : char { NotAsked, Unchanged, Changed };
    std::vector<TAnswer> answers(pending_.size(), NotAsked);
    std::vector<std::string> replaced;
    group_.Commit(
        [&](const std::string& path) {
          const auto it = index.find(path);
          if (it == index.end()) return false;
          TFileStamp now;
          const bool same = StampOf(path, now) && now == pending_[it->second].Read;
          answers[it->second] = same ? Unchanged : Changed;
          return same;
        },
        &replaced, &counts_.NotDurable);
    std::vector<bool> done(pending_.size(), false);
    for (const auto& path : replaced) done[index.at(path)] = true;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      auto& p = pending_[i];
      if (!done[i]) {
        Left(p.Converted);
        // Not flushed or not renamed although nothing changed the file.
        if (answers[i] != Changed) counts_.Failed = true;
      } else if (p.Converted) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, p.Read.Modified};
        ::utimensat(AT_FDCWD, p.Path.c_str(), times, 0);
        ++counts_.Converted;
      } else {
        ++counts_.Packed;
      }
      released_.Put(std::move(p.Old));
    }
    pending_.clear();
  }

  void Release() {
    std::deque<TFd> file;
    for (;;) {
      const bool closed = released_.Take(file, std::nullopt, 1);
      file.clear();  // closes it
      if (closed) return;
    }
  }

  TBoundedQueue<TItem> queue_{MaxWaiting};
  std::mutex spareLock_;
  std::vector<TMemoryStream> spare_;
  TBoundedQueue<TFd> released_{2 * GroupFiles};
  // The writer thread's own.
  TPacker checker_;
  TGroupCommit group_;
  std::vector<TPending> pending_;
  std::chrono::steady_clock::time_point started_;
  TCounts counts_;
  std::thread writer_;
  std::array<std::thread, Releasers> releasers_;
};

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
  std::vector<TListedFile> files;
  bool stopped = false;
  if (!ListDiveFiles(Folder, files, nullptr, stopped)) return false;
  Fingerprint = FingerprintOf(files);
  return true;
}

// ---- Import conversion --------------------------------------------------------------

TConversionSettings ReadConversionSettings() {
  TConversionSettings s;
  // The built-in service is a placeholder: until the diver names one,
  // nothing is probed or sent. The probe goes to the address the diver
  // named for it, else to the service's own host.
  s.ServiceAddress.clear();
  s.ProbeAddress.clear();
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(QVRegistryKey)) return s;
  if (reg.ValueExists("ConvertServiceURL")) s.ServiceAddress = reg.ReadString("ConvertServiceURL");
  if (reg.ValueExists("ConvertProbeURL")) s.ProbeAddress = reg.ReadString("ConvertProbeURL");
  if (s.ProbeAddress.empty()) s.ProbeAddress = ConversionProbeOf(s.ServiceAddress);
  s.Addend = ReadSettingWord(reg, "ConvertAddend", 0);
  s.RequestMix[0] = ReadSettingWord(reg, "ConvertRequestMix1", 0);
  s.RequestMix[1] = ReadSettingWord(reg, "ConvertRequestMix2", 0);
  for (int j = 0; j < 4; ++j) {
    const std::string name = "ConvertKeyMix" + std::to_string(j + 1);
    s.KeyMix[static_cast<std::size_t>(j)] = ReadSettingWord(reg, name.c_str(), 0);
  }
  return s;
}

std::string ConversionProbeOf(const std::string& ServiceAddress) {
  const std::size_t scheme = ServiceAddress.find("://");
  if (scheme == std::string::npos || scheme == 0) return std::string();
  const std::size_t hostEnd = ServiceAddress.find_first_of("/?#", scheme + 3);
  const std::string origin = ServiceAddress.substr(0, hostEnd);
  if (origin.size() == scheme + 3) return std::string();
  return origin + "/";
}

bool IsConversionAddress(const std::string& Address) { return IsHttpsAddress(Address); }

bool IsProbeAddress(const std::string& Address) { return IsWebAddress(Address); }

std::string ConversionAddressRefusal(const TConversionSettings& S) {
  if (S.ServiceAddress.empty() || S.ProbeAddress.empty()) return {};
  if (!IsConversionAddress(S.ServiceAddress))
    return "The import conversion sends nothing: \"ConvertServiceURL\" is \"" + S.ServiceAddress +
           "\", not an https address. Set it with divetool settings set ConvertServiceURL https://...";
  if (!IsProbeAddress(S.ProbeAddress))
    return "The import conversion sends nothing: \"ConvertProbeURL\" is \"" + S.ProbeAddress +
           "\", not an http or https address. Set it with divetool settings set ConvertProbeURL https://...";
  return {};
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
  if (ClassifyStoredFile(Stream) != TStoredForm::Import || !Web || !IsConversionAddress(S.ServiceAddress))
    return false;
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
  std::vector<TListedFile> files;
  bool stopped = false;
  if (!ListDiveFiles(Folder, files, Hooks.Terminated, stopped)) return r;
  if (stopped || terminated()) {
    r.Terminated = true;
    return r;
  }
  if (FingerprintOf(files) == Stored) return r;
  r.Ran = true;

  enum { NotProbed, Offline, Online } probe = NotProbed;
  TPacker packer;
  std::optional<TPassWriter> started;
  try {
    started.emplace();
  } catch (const std::system_error&) {
    r.WriteFailed = true;  // no thread to write with: nothing is touched
    return r;
  }
  TPassWriter& writer = *started;
  for (const auto& file : files) {
    if (terminated()) {
      r.Terminated = true;
      break;
    }
    const std::string path = Join(Folder, file.Name);
    TOpenedFile f;
    if (!f.Open(path) || f.Stamp.Size == 0 || f.Tag == SmallFormTag) continue;
    // A large form is read into a spare stream (which may hold an earlier
    // form: it is wiped when it is let go).
    TMemoryStream a;
    if (f.Tag != ImportFormTag) writer.TakeSpare(a);
    if (!f.Read(a)) {
      WipeStream(a);
      ++r.Left;
      if (f.Tag == ImportFormTag) ++r.ImportFormsLeft;
      continue;
    }

    if (f.Tag == ImportFormTag) {
      if (probe == NotProbed &&
          (Hooks.Conversion.ServiceAddress.empty() || Hooks.Conversion.ProbeAddress.empty()))
        probe = Offline;
      if (probe == NotProbed) {
        r.Refused = ConversionAddressRefusal(Hooks.Conversion);
        if (!r.Refused.empty()) probe = Offline;  // not even the probe is sent
      }
      if (probe == NotProbed) {
        const TWebGet& get = Hooks.Probe ? Hooks.Probe : Hooks.Web;
        const TWebReply p = get ? get(Hooks.Conversion.ProbeAddress, Hooks.Conversion.ProbeTimeoutMs) : TWebReply{};
        probe = (p.Status == 200 || p.Status == 301 || p.Status == 302) ? Online : Offline;
      }
      if (probe == Online && ConvertImportStream(a, Hooks.Conversion, Hooks.Web)) {
        writer.StageConverted(path, f, std::move(a));
      } else {
        ++r.Left;
        ++r.ImportFormsLeft;
      }
      continue;
    }

    // Large form: packed here, checked and written by the writer.
    TMemoryStream b;
    writer.TakeSpare(b);
    bool packed = false;
    if (Hooks.Pack) {
      b = a;
      packed = Hooks.Pack(b);
    } else {
      packed = packer.Pack(a, b);
    }
    if (packed) {
      writer.StagePacked(path, f, std::move(a), std::move(b));
    } else {
      ++r.Left;
      WipeStream(a);
      WipeStream(b);
    }
  }
  const TPassWriter::TCounts& counts = writer.Finish();
  writer.DropSpares();
  r.Packed = counts.Packed;
  r.Converted = counts.Converted;
  r.Left += counts.Left;
  r.ImportFormsLeft += counts.ImportsLeft;
  r.WriteFailed = counts.Failed;
  r.NotDurable = counts.NotDurable;
  if (r.Terminated || terminated()) {
    r.Terminated = true;
    return r;
  }
  std::int32_t after = 0;
  // Rewrites the disk may not keep are walked again at the next start.
  if (r.ImportFormsLeft == 0 && !r.WriteFailed && !r.NotDurable && FolderFingerprint(Folder, after))
    r.NewFingerprint = after;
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
