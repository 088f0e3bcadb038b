#pragma once
// The one record of state that the whole program shares, registered with the shell.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace velkor {

// A published update, as read from the service's update information.
struct UpdateInfo {
  std::string version;       // exactly as published, a leading "v" included
  std::string notes;         // trimmed release notes
  std::string download_url;  // the service's fixed installer address
  std::uint64_t file_size = 0;  // expected bytes; 0 when unknown
};

// Guarded as a whole by AppState::update_lock.
struct UpdateState {
  std::optional<UpdateInfo> info;
  std::optional<std::filesystem::path> installer_path;
  bool downloading = false;
  bool downloaded = false;
  bool installing = false;  // set once the hand-off begins; never cleared
  bool handed_off = false;  // set once the installer's launcher has started; never cleared
};

struct AppState {
  explicit AppState(std::chrono::steady_clock::time_point start) : started(start) {}

  const std::chrono::steady_clock::time_point started;

  std::mutex update_lock;
  UpdateState update;

  std::mutex zoom_lock;
  double zoom = 1.0;  // the main window's page zoom, within 0.5 to 3.0

  std::atomic<bool> quitting{false};
  std::atomic<bool> splash_done{false};
};

}  // namespace velkor
