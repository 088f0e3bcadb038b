#include "updater/download.hpp"

#include <filesystem>
#include <mutex>

#include "platform/posix/files.hpp"
#include "state/app_state.hpp"
#include "updater/bridge.hpp"
#include "updater/progress.hpp"
#include "updater/update_files.hpp"

namespace velkor {
namespace {

struct Downloaded {
  std::filesystem::path installer;
  std::uint64_t received = 0;
};

// Streams the body into `file` and closes it; the count of bytes written. Nothing past
// `limit` is written: a longer body fails as one that breaks off.
Expected<std::uint64_t> write_body(Shell& shell, http::Response& response, posix::FileWriter& file,
                                   std::uint64_t limit, std::uint64_t expected_total) {
  ProgressMeter meter(expected_total, shell.now());
  std::uint64_t received = 0;
  for (;;) {
    auto chunk = response.next_chunk_view();
    if (!chunk) return Error{"error decoding response body"};
    if (chunk->empty()) break;
    if (chunk->size() > limit - received) return Error{"error decoding response body"};
    if (auto failed = file.write(*chunk)) return Error{*failed};
    received += chunk->size();
    if (auto payload = meter.after_chunk(received, shell.now())) emit_to_update(shell, "upd:progress", *payload);
  }
  // The installer is run, by this user alone.
  if (auto failed = file.close(0700)) return Error{*failed};
  if (expected_total > 0 && received < expected_total) return Error{"下载不完整，请重试"};
  return received;
}

// The run itself, from the client to the installer file's final name. What it holds
// (client, response, open file) is released when it returns. A partial file is never
// resumed, so a run that fails after creating it removes it.
Expected<Downloaded> fetch_installer(Shell& shell, const UpdateInfo& info, const DownloadSettings& settings) {
  if (!is_plain_file_name_piece(info.version)) return Error{"无法下载：更新的版本号不能用作文件名"};
  auto client = make_download_client(settings);
  if (!client) return Error{client.error()};
  auto response = client->send(with_no_store(client->get(info.download_url)));
  if (!response) return Error{"下载失败：" + response.error()};
  if (!response->is_success()) return Error{"下载失败：HTTP " + response->status_text()};
  const std::uint64_t expected_total = response->content_length().value_or(info.file_size);
  // An endless body must not fill the disk: nothing past a stated length, however large;
  // without one, nothing past the cap.
  const std::uint64_t limit = response->content_length().value_or(settings.size_cap);

  const std::optional<OwnTempDir> own_temp_dir = shell.own_temp_dir();
  if (!own_temp_dir) return Error{"无法下载：找不到用户自己的临时文件夹"};
  // Every step below goes through the folder that was checked, whatever is renamed on
  // the way meanwhile: the file written is the file renamed, in the folder checked.
  auto folder = open_update_folder(*own_temp_dir, posix::Missing::make);
  if (!folder) return Error{folder.error()};
  const UpdateFiles files = update_files(own_temp_dir->root / own_temp_dir->below, info.version);
  const std::string partial = files.partial.filename().string();
  remove_other_installers(*folder, files);
  auto file = folder->create_file(partial);
  if (!file) return Error{file.error()};

  auto received = write_body(shell, *response, *file, limit, expected_total);
  if (!received) {
    folder->remove(partial);
    return Error{received.error()};
  }
  // The rename replaces an earlier installer of the same name in one step.
  const std::string installer = files.installer.filename().string();
  if (auto failed = folder->rename(partial, installer)) {
    folder->remove(partial);
    return Error{*failed};
  }
  // The path recorded, which the hand-off runs, must lead to the file written.
  if (!folder->still_at_its_path()) {
    folder->remove(installer);
    return Error{"更新文件夹在下载时被移走，已拒绝使用：" + folder->path().string()};
  }
  return Downloaded{files.installer, *received};
}

}  // namespace

Json download_update(Shell& shell, const DownloadSettings& settings) {
  AppState& state = shell.state<AppState>();
  UpdateInfo info;
  {
    std::lock_guard lock(state.update_lock);
    UpdateState& update = state.update;
    if (update.downloaded && update.installer_path) return {{"ok", true}, {"ready", true}};
    if (update.downloading) return {{"ok", true}, {"downloading", true}};
    if (!update.info) return failed_answer("没有可用的更新信息");
    info = *update.info;
    update.downloading = true;
  }

  auto downloaded = fetch_installer(shell, info, settings);
  if (!downloaded) {
    {
      std::lock_guard lock(state.update_lock);
      state.update.downloading = false;
    }
    emit_to_update(shell, "upd:error", {{"message", downloaded.error()}});
    return failed_answer(downloaded.error());
  }

  emit_to_update(shell, "upd:progress", ProgressMeter::final_payload(downloaded->received));
  {
    std::lock_guard lock(state.update_lock);
    state.update.downloading = false;
    state.update.installer_path = downloaded->installer;
    state.update.downloaded = true;
  }
  emit_to_update(shell, "upd:ready", {{"version", info.version}});
  return {{"ok", true}, {"ready", true}};
}

}  // namespace velkor
