#pragma once
// An import in a child process, killed at a step it reports: for the tests
// of what the next start makes of it (with or without GoogleTest).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/importjournal.h"

namespace importkills {

inline std::string DiveName(int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "00012345_%03d_01-Jan-2020.qxdive", n);
  return buf;
}

inline const char* StepName(TImportStep s) {
  switch (s) {
    case TImportStep::Journaled: return "journaled";
    case TImportStep::OldLinked: return "linked";
    case TImportStep::Placed: return "placed";
    case TImportStep::AllPlaced: return "all placed";
    case TImportStep::TakingBack: return "taking back";
    case TImportStep::GivenBack: return "given back";
  }
  return "?";
}

inline void KillSelf() { ::kill(::getpid(), SIGKILL); }

// Kills its own process at the Kill-th step (counted from 1).
struct TKillingHooks : TImportHooks {
  int kill = 0, seen = 0;
  void Step(TImportStep, const std::string&) override {
    if (++seen == kill) KillSelf();
  }
};

// Runs Work in a child process; true when the child was killed. *Pid: the
// child's.
inline bool RunChild(const std::function<void()>& Work, pid_t* Pid = nullptr) {
  const pid_t child = ::fork();
  if (child == 0) {
    Work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (Pid) *Pid = child;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A zip archive of the entries (name, bytes), deflated; false when it
// cannot be written.
inline bool ZipEntries(const std::string& Path, const std::vector<std::pair<std::string, std::string>>& Entries) {
  int err = 0;
  zip_t* z = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  for (const auto& [name, data] : Entries) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_discard(z);
      return false;
    }
  }
  return zip_close(z) == 0;
}

}  // namespace importkills
