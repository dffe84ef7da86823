// A bounded queue handing work from one thread to another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

// A queue between threads, holding at most Capacity items: Put
// waits while it is full; Take waits for items (or until Deadline, or until
// the putting side has closed it) and takes up to Most of them.
template <class T>
class TBoundedQueue {
 public:
  explicit TBoundedQueue(std::size_t Capacity) : capacity_(Capacity) {}
  void Put(T Item) {
    std::unique_lock<std::mutex> lock(lock_);
    room_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(std::move(Item));
    ready_.notify_one();
  }
  // Nothing is put after this.
  void Close() {
    std::lock_guard<std::mutex> lock(lock_);
    closed_ = true;
    ready_.notify_all();
  }
  // Moves what is queued (up to Most items) into Out; true once the queue
  // is closed and everything put has been taken.
  bool Take(std::deque<T>& Out, std::optional<std::chrono::steady_clock::time_point> Deadline = std::nullopt,
            std::size_t Most = SIZE_MAX) {
    std::unique_lock<std::mutex> lock(lock_);
    auto any = [&] { return !items_.empty() || closed_; };
    if (Deadline)
      ready_.wait_until(lock, *Deadline, any);
    else
      ready_.wait(lock, any);
    while (!items_.empty() && Out.size() < Most) {
      Out.push_back(std::move(items_.front()));
      items_.pop_front();
    }
    room_.notify_all();
    return closed_ && items_.empty();
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_, room_;
  std::deque<T> items_;
  std::size_t capacity_;
  bool closed_ = false;
};
