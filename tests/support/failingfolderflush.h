#pragma once
// Makes the flushes of one folder after renames fail, through the core's
// folder-flush hook: the n-th flush of that folder (counted from 1, from
// any thread) fails with Error when Fails(n) says so (every one when Fails
// is empty); the flushes of other folders reach the disk as usual. The hook
// is in place while the object lives.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/folders.h"

namespace flushtest {

class TFailingFolderFlush : public TFolderFlushHook {
 public:
  TFailingFolderFlush(std::string Folder, int Error, std::function<bool(int n)> Fails = {})
      : folder_(std::move(Folder)), error_(Error), fails_(std::move(Fails)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    SetFolderFlushHook(this);
  }
  ~TFailingFolderFlush() override { SetFolderFlushHook(nullptr); }
  TFailingFolderFlush(const TFailingFolderFlush&) = delete;
  TFailingFolderFlush& operator=(const TFailingFolderFlush&) = delete;

  int FlushFolder(int Fd, const std::string& Folder) override {
    if (Folder == folder_) {
      std::lock_guard<std::mutex> lock(m_);
      const int n = ++seen_;
      if (!fails_ || fails_(n)) {
        failed_.push_back(n);
        return error_;
      }
    }
    return TFolderFlushHook::FlushFolder(Fd, Folder);
  }

  // How many flushes of the folder were asked for, and which of them failed.
  int Seen() {
    std::lock_guard<std::mutex> lock(m_);
    return seen_;
  }
  std::vector<int> Failed() {
    std::lock_guard<std::mutex> lock(m_);
    return failed_;
  }

 private:
  std::string folder_;
  int error_;
  std::function<bool(int n)> fails_;
  std::mutex m_;
  int seen_ = 0;
  std::vector<int> failed_;
};

// The words of a placed file that may not survive a power cut, spelt out
// here as the diver reads them.
inline std::string InPlaceButNotSafe(bool Plural, const std::string& Reason) {
  return Plural ? "are in place, but the computer's disk could not store them safely (" + Reason +
                      "): they may not survive a power cut"
                : "is in place, but the computer's disk could not store it safely (" + Reason +
                      "): it may not survive a power cut";
}

// A folder as the messages name it: without its final "/".
inline std::string Unslashed(std::string Folder) {
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  return Folder;
}

}  // namespace flushtest
