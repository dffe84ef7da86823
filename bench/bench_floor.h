#pragma once
// The floors of the benchmarks done the plain way, with nothing of the
// program's own code: zlib's raw deflate and inflate with one stream kept
// from dive to dive (reset, not rebuilt) and buffers kept and grown as
// needed, the short mask over the first words of the deflate data, files
// read and written with one system call each and made durable with one
// flush of the file system, or written while the disk is asked to start
// writing them back every few megabytes (TWriteBehind). The DR5 and
// loading benchmarks check once that their floor gives the same bytes as
// the program; the export floors write the bytes a first export wrote, so
// they make no bytes of their own to check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace benchfloor {

// The tag a packed dive file ends with.
constexpr std::uint32_t PackedTag = 0x24FE89C1u;

// Reads the whole file at Path into Buffer (kept and grown by the caller
// from file to file): one read. Size is the file's size.
inline bool ReadWhole(const char* Path, std::vector<std::uint8_t>& Buffer, std::size_t& Size) {
  const int fd = ::open(Path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0;
  Size = ok ? static_cast<std::size_t>(st.st_size) : 0;
  if (Buffer.size() < Size) Buffer.resize(Size);
  std::size_t done = 0;
  while (ok && done < Size) {
    const ssize_t got = ::read(fd, Buffer.data() + done, Size - done);
    if (got <= 0) ok = false;
    else done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return ok;
}

// The mask of P bytes of deflate data: ((P - 4) mod 4) + 1 words (at most
// the whole words inside the data), XORed with the first four outputs of a
// Mersenne twister (MT19937) seeded with P, each scaled as
// (y * 2147483647) >> 32. Only the state words those four outputs need are
// made, and the keys of the last few sizes are kept (dives of one length
// pack to equal sizes).
class TMask {
 public:
  void Apply(std::uint8_t* Data, std::size_t P) {
    if (P < 4) return;
    const std::size_t words = std::min<std::size_t>((P - 4) % 4 + 1, P / 4);
    const std::array<std::uint32_t, 4>& k = Keys(P);
    for (std::size_t i = 0; i < words; ++i) {
      std::uint32_t w;
      std::memcpy(&w, Data + 4 * i, 4);  // little-endian machines only, as the benchmarks run
      w ^= k[i];
      std::memcpy(Data + 4 * i, &w, 4);
    }
  }

 private:
  struct TEntry {
    std::size_t P = ~std::size_t{0};
    std::array<std::uint32_t, 4> Keys{};
  };
  std::array<TEntry, 64> cache_{};

  const std::array<std::uint32_t, 4>& Keys(std::size_t P) {
    TEntry& e = cache_[P % cache_.size()];
    if (e.P == P) return e.Keys;
    constexpr int M = 397, Need = M + 4;
    std::uint32_t x[Need];
    x[0] = static_cast<std::uint32_t>(P);
    for (int i = 1; i < Need; ++i) x[i] = 1812433253u * (x[i - 1] ^ (x[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t y0 = (x[k] & 0x80000000u) | (x[k + 1] & 0x7fffffffu);
      std::uint32_t y = x[k + M] ^ (y0 >> 1) ^ ((y0 & 1u) ? 0x9908b0dfu : 0u);
      y ^= y >> 11;
      y ^= (y << 7) & 0x9d2c5680u;
      y ^= (y << 15) & 0xefc60000u;
      y ^= y >> 18;
      e.Keys[k] = static_cast<std::uint32_t>((static_cast<std::uint64_t>(y) * 2147483647ull) >> 32);
    }
    e.P = P;
    return e.Keys;
  }
};

// Packs large forms one after another into the stored form: raw deflate
// (level 6, one kept stream), the mask, the tag.
class TPack {
 public:
  TPack() {
    if (deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  }
  ~TPack() { deflateEnd(&zs_); }
  TPack(const TPack&) = delete;
  TPack& operator=(const TPack&) = delete;

  // Packs Large: the stored form is Size() bytes at Data(), valid until
  // the next call (written from the kept buffer, not copied).
  void Pack(const std::uint8_t* Large, std::size_t Size) {
    deflateReset(&zs_);
    const std::size_t bound = deflateBound(&zs_, static_cast<uLong>(Size)) + 4;
    if (out_.size() < bound) out_.resize(bound);
    zs_.next_in = const_cast<std::uint8_t*>(Large);
    zs_.avail_in = static_cast<uInt>(Size);
    zs_.next_out = out_.data();
    zs_.avail_out = static_cast<uInt>(out_.size());
    if (deflate(&zs_, Z_FINISH) != Z_STREAM_END) std::abort();
    const std::size_t p = zs_.total_out;
    mask_.Apply(out_.data(), p);
    std::memcpy(out_.data() + p, &PackedTag, 4);
    size_ = p + 4;
  }
  const std::uint8_t* Data() const { return out_.data(); }
  std::size_t Size() const { return size_; }

 private:
  z_stream zs_{};
  std::vector<std::uint8_t> out_;
  std::size_t size_ = 0;
  TMask mask_;
};

// Reads stored dive files one after another and unpacks them: one read
// into a kept buffer, the mask taken off in place, raw inflate (one kept
// stream) in one call into a kept buffer grown when a form does not fit.
class TUnpack {
 public:
  TUnpack() {
    if (inflateInit2(&zs_, -15) != Z_OK) std::abort();
  }
  ~TUnpack() { inflateEnd(&zs_); }
  TUnpack(const TUnpack&) = delete;
  TUnpack& operator=(const TUnpack&) = delete;

  // The large form of the stored file Path (Size bytes at the returned
  // pointer, valid until the next call); nullptr when it cannot be read or
  // is not a packed form.
  const std::uint8_t* ReadAndUnpack(const char* Path, std::size_t& Size) {
    std::size_t n = 0;
    if (!ReadWhole(Path, in_, n) || n < 4) return nullptr;
    return Unpack(in_.data(), n, Size);
  }

  // Unpacks the N stored bytes at Stored (the mask is taken off in place).
  const std::uint8_t* Unpack(std::uint8_t* Stored, std::size_t N, std::size_t& Size) {
    std::uint32_t tag;
    std::memcpy(&tag, Stored + N - 4, 4);
    if (tag != PackedTag) return nullptr;
    const std::size_t p = N - 4;
    mask_.Apply(Stored, p);
    inflateReset(&zs_);
    if (out_.empty()) out_.resize(256 * 1024);
    zs_.next_in = Stored;
    zs_.avail_in = static_cast<uInt>(p);
    zs_.next_out = out_.data();
    zs_.avail_out = static_cast<uInt>(out_.size());
    for (;;) {
      const int rc = inflate(&zs_, Z_FINISH);
      if (rc == Z_STREAM_END) break;
      if (rc != Z_BUF_ERROR || zs_.avail_out != 0) return nullptr;
      const std::size_t used = out_.size();
      out_.resize(used * 2);  // kept for the next dives
      zs_.next_out = out_.data() + used;
      zs_.avail_out = static_cast<uInt>(out_.size() - used);
    }
    Size = zs_.total_out;
    return out_.data();
  }

 private:
  z_stream zs_{};
  std::vector<std::uint8_t> in_, out_;
  TMask mask_;
};

// Writes Size bytes to a new file at Path (one open, write and close).
inline bool WriteNew(const std::string& Path, const void* Data, std::size_t Size) {
  const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(Data);
  std::size_t done = 0;
  while (done < Size) {
    const ssize_t w = ::write(fd, p + done, Size - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return ::close(fd) == 0 && done == Size;
}

// Files written while the disk is asked to start writing them back every
// Every bytes (sync_file_range with SYNC_FILE_RANGE_WRITE, which waits for
// nothing), so that the one flush at the end waits for the last few
// megabytes only: the fastest plain way to make many files durable. A
// file larger than Every is written and started in pieces of Every bytes;
// smaller ones stay open until Every bytes have gathered, then each is
// started and closed.
class TWriteBehind {
 public:
  explicit TWriteBehind(std::size_t Every) : every_(Every) {}
  ~TWriteBehind() { Finish(); }
  TWriteBehind(const TWriteBehind&) = delete;
  TWriteBehind& operator=(const TWriteBehind&) = delete;

  bool Write(const std::string& Path, const void* Data, std::size_t Size) {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(Data);
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < Size) {
      const std::size_t piece = std::min(Size - done, every_);
      std::size_t put = 0;
      while (put < piece) {
        const ssize_t w = ::write(fd, p + done + put, piece - put);
        if (w <= 0) break;
        put += static_cast<std::size_t>(w);
      }
      ok = put == piece;
      if (ok && piece == every_)
        ::sync_file_range(fd, static_cast<off_t>(done), static_cast<off_t>(piece), SYNC_FILE_RANGE_WRITE);
      done += put;
    }
    if (!ok || Size >= every_) {
      if (ok && Size % every_ != 0) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      return ::close(fd) == 0 && ok;
    }
    open_.push_back(fd);
    gathered_ += Size;
    return gathered_ >= every_ ? StartGathered() : true;
  }

  // Starts the files still open and closes them.
  bool Finish() { return StartGathered(); }

 private:
  bool StartGathered() {
    bool ok = true;
    for (const int fd : open_) {
      ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      ok = ::close(fd) == 0 && ok;
    }
    open_.clear();
    gathered_ = 0;
    return ok;
  }

  std::size_t every_;
  std::size_t gathered_ = 0;
  std::vector<int> open_;
};

// One flush of the file system that holds Folder.
inline bool FlushFileSystem(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace benchfloor
