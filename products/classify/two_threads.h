#pragma once
// Work split over two threads (private to the classification).
#include <exception>
#include <system_error>
#include <thread>

namespace vandrel::detail {

// Runs work(0) here and work(1) on another thread (or here too, when there is none). What
// either throws (the tables may run out of memory as they grow) is thrown here once both
// are done.
template <class F>
void onTwoThreads(F&& work) {
  std::exception_ptr failed;
  {
    std::jthread other;
    try {
      other = std::jthread([&] {
        try {
          work(1);
        } catch (...) {
          failed = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      work(1);
    }
    work(0);
  }
  if (failed) std::rethrow_exception(failed);
}

}  // namespace vandrel::detail
