// Watches one file for being opened, by any process: how a test sees that
// a running program read a file, without a hook of the program's.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <string>

class TOpenWatch {
 public:
  explicit TOpenWatch(const std::string& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~TOpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  TOpenWatch(const TOpenWatch&) = delete;
  TOpenWatch& operator=(const TOpenWatch&) = delete;
  bool Valid() const { return fd_ >= 0; }
  // True once an open was seen within the time given (the caller's events
  // keep running meanwhile).
  bool Opened(int withinMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      const int left = static_cast<int>(std::max<qint64>(0, withinMs - clock.elapsed()));
      if (::poll(&p, 1, std::min(left, 100)) > 0) {
        char buf[4096];
        if (::read(fd_, buf, sizeof buf) > 0) return true;
      }
      QCoreApplication::processEvents();
      if (clock.elapsed() >= withinMs) return false;
    }
  }

 private:
  int fd_ = -1;
};
