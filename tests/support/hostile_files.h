#pragma once
// Things a store may find in its file's place: a pipe, a link to an endless
// device, a folder, a sparse file far over its bound. And a call made with a
// limit, so that a read that would never end fails its test instead of
// hanging it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace qz::test {

enum class Hostile { Fifo, LinkToDevZero, Folder, Sparse };

inline const char* hostile_name(Hostile h) {
  switch (h) {
    case Hostile::Fifo: return "a pipe";
    case Hostile::LinkToDevZero: return "a link to /dev/zero";
    case Hostile::Folder: return "a folder";
    case Hostile::Sparse: return "a sparse file of 2 GiB";
  }
  return "?";
}

// Puts `h` at `path` (its folder made as needed); false when it could not.
inline bool plant_hostile(const std::filesystem::path& path, Hostile h) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::remove_all(path, ec);
  switch (h) {
    case Hostile::Fifo: return ::mkfifo(path.c_str(), 0644) == 0;
    case Hostile::LinkToDevZero: return ::symlink("/dev/zero", path.c_str()) == 0;
    case Hostile::Folder: return std::filesystem::create_directory(path, ec);
    case Hostile::Sparse: {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      const bool ok = ::ftruncate(fd, std::int64_t{2} << 30) == 0;
      ::close(fd);
      return ok;
    }
  }
  return false;
}

// Runs `call` on a thread of its own and answers whether it ended within
// `limit`. When it did not, every pipe among `fifos` is opened for writing
// and closed again, which ends a reader blocked on it, so the thread can be
// joined and the test fails instead of hanging.
inline bool ends_within(std::function<void()> call, std::chrono::seconds limit,
                        std::initializer_list<std::filesystem::path> fifos = {}) {
  std::packaged_task<void()> task(std::move(call));
  auto done = task.get_future();
  std::thread worker(std::move(task));
  const bool ended = done.wait_for(limit) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  worker.join();
  done.get();
  return ended;
}

}  // namespace qz::test
