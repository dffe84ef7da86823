#pragma once
// Helpers for tests that need more than one process: writers started
// together in child processes, and a function run as an ordinary user (the
// tests run as root, whom file permissions do not stop).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace reliability {

// Runs Body(k) for k = 0 .. Count-1, each in a child process of its own;
// the children start together (they wait on a pipe the parent closes).
// Returns the exit statuses (0 when Body returned true).
inline std::vector<int> RunInChildren(int Count, const std::function<bool(int)>& Body) {
  int go[2];
  if (::pipe(go) != 0) return {};
  std::vector<pid_t> kids;
  for (int k = 0; k < Count; ++k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char c;
      while (::read(go[0], &c, 1) > 0) {
      }
      const bool ok = Body(k);
      ::_exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);  // all children start now
  std::vector<int> out;
  for (pid_t p : kids) {
    int st = 0;
    ::waitpid(p, &st, 0);
    out.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
  }
  return out;
}

// Runs Body in a child process as the unprivileged user "nobody" when the
// test runs as root (else as the current user) and hands back the text it
// returns. The folders Body uses must be reachable by that user.
inline std::string RunAsOrdinaryUser(const std::function<std::string()>& Body) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const std::string text = Body();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t w = ::write(out[1], text.data() + done, text.size() - done);
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return "child failed";
  return text;
}

}  // namespace reliability
