/*
 * Implements the scripted platform. Setters store canned answers under one mutex, each IPlatform
 * call appends its arguments to a record list and returns the stored answer, and the record
 * getters hand back copies of those lists. ensure_parent_dir and remove_file act on the real file
 * system and ignore its errors. run_data_move replays the configured steps through the caller's
 * progress callable and counts its runs.
 */
#include "tests/support/fake_platform.hpp"

#include <filesystem>
#include <utility>

namespace zelvo::launcher::test {

using Lock = std::lock_guard<std::mutex>;

// game_dir_ starts as given and set_game_dir can replace it.
FakePlatform::FakePlatform(std::string game_dir) : game_dir_(std::move(game_dir)) {}

void FakePlatform::set_platform_name(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  platform_name_ = name;
}

void FakePlatform::set_update_tag(const std::string& tag) {
  Lock lock(mutex_);
  update_tag_ = tag;
}

void FakePlatform::set_launcher_files(std::vector<std::string> files) {
  std::lock_guard<std::mutex> lock(mutex_);
  launcher_files_ = std::move(files);
}

void FakePlatform::set_update_file_path(const std::string& path) {
  Lock lock(mutex_);
  update_file_path_ = path;
}

void FakePlatform::set_ensure_parent_dir_fails(bool fails) {
  Lock lock(mutex_);
  ensure_fails_ = fails;
}

void FakePlatform::set_free_disk_space(std::int64_t bytes) {
  Lock lock(mutex_);
  free_space_ = bytes;
}

// No call here clears move_pending_, so every later pending_data_move answers true with this plan.
void FakePlatform::set_pending_move(const DataMovePlan& plan) {
  Lock lock(mutex_);
  move_pending_ = true;
  move_plan_ = plan;
}

void FakePlatform::set_move_script(std::vector<MoveStep> steps, int result,
                                   const std::string& error) {
  Lock lock(mutex_);
  move_steps_ = std::move(steps);
  move_result_ = result;
  move_error_ = error;
}

void FakePlatform::set_launch_result(bool ok, const std::string& error) {
  Lock lock(mutex_);
  launch_ok_ = ok;
  launch_error_ = error;
}

void FakePlatform::set_apply_update_result(bool ok) {
  Lock lock(mutex_);
  apply_ok_ = ok;
}

void FakePlatform::set_pick_folder_result(const std::string& folder) {
  Lock lock(mutex_);
  picked_folder_ = folder;
}

void FakePlatform::set_clipboard_result(bool ok) {
  Lock lock(mutex_);
  clipboard_ok_ = ok;
}

void FakePlatform::set_open_log_result(bool ok) {
  Lock lock(mutex_);
  open_log_ok_ = ok;
}

// Each record getter copies its list under the lock, so the test can read while the worker keeps
// appending.
std::vector<std::string> FakePlatform::ensured_dirs() const {
  Lock lock(mutex_);
  return ensured_;
}

std::vector<std::string> FakePlatform::removed_files() const {
  Lock lock(mutex_);
  return removed_;
}

std::vector<std::string> FakePlatform::downloaded_files() const {
  Lock lock(mutex_);
  return downloaded_;
}

std::vector<std::string> FakePlatform::disk_space_queries() const {
  Lock lock(mutex_);
  return space_queries_;
}

std::vector<FakePlatform::Launch> FakePlatform::launches() const {
  Lock lock(mutex_);
  return launches_;
}

std::vector<std::string> FakePlatform::applied_updates() const {
  Lock lock(mutex_);
  return applied_;
}

std::vector<std::string> FakePlatform::picked_initial_folders() const {
  Lock lock(mutex_);
  return picked_initial_;
}

std::vector<std::string> FakePlatform::clipboard_texts() const {
  Lock lock(mutex_);
  return clipboard_;
}

std::vector<std::string> FakePlatform::opened_logs() const {
  Lock lock(mutex_);
  return opened_logs_;
}

int FakePlatform::data_move_runs() const {
  Lock lock(mutex_);
  return move_runs_;
}

std::string FakePlatform::game_dir() const {
  Lock lock(mutex_);
  return game_dir_;
}

// plan is left untouched when nothing is pending.
bool FakePlatform::pending_data_move(DataMovePlan& plan) {
  Lock lock(mutex_);
  if (!move_pending_) return false;
  plan = move_plan_;
  return true;
}

// The script is copied under the lock and replayed without it, so a run uses the script as it
// stood when the run started, even if the test changes it meanwhile.
int FakePlatform::run_data_move(const MoveProgressFn& progress, std::string& error) {
  std::vector<MoveStep> steps;
  int result = 0;
  std::string script_error;
  {
    Lock lock(mutex_);
    ++move_runs_;
    steps = move_steps_;
    result = move_result_;
    script_error = move_error_;
  }
  // The progress callable reports into the core; no lock of ours across it.
  for (const MoveStep& step : steps) {
    // A progress callable returning false ends the run with 1 at once, skipping the scripted
    // result and error: three steps with false on the second make two calls and return 1. An empty
    // callable skips every step.
    if (progress && !progress(step.done, step.total, step.file)) return 1;
  }
  // error is written only for results other than 0 and 1. With result 2 and "disk full" the caller
  // gets both; with result 0, error keeps whatever it held.
  if (result != 0 && result != 1) error = script_error;
  return result;
}

bool FakePlatform::ensure_parent_dir(const std::string& file_path) {
  {
    Lock lock(mutex_);
    ensured_.push_back(file_path);
    // Every call is recorded, including a failing one, and the failure is returned before any
    // folder is made.
    if (ensure_fails_) return false;
  }
  // Both separators count, so "a\b/c.txt" creates "a\b". A path with no separator, or whose last
  // separator comes first such as "/x", creates nothing.
  const std::size_t slash = file_path.find_last_of("/\\");
  if (slash != std::string::npos && slash > 0) {
    std::error_code ec;
    // Creation errors land in ec and are ignored; the call still answers true.
    std::filesystem::create_directories(file_path.substr(0, slash), ec);
  }
  return true;
}

std::int64_t FakePlatform::free_disk_space(const std::string& path) {
  Lock lock(mutex_);
  space_queries_.push_back(path);
  return free_space_;
}

std::string FakePlatform::pick_folder(const std::string& initial_folder) {
  Lock lock(mutex_);
  picked_initial_.push_back(initial_folder);
  return picked_folder_;
}

void FakePlatform::after_download(const std::string& path) {
  Lock lock(mutex_);
  downloaded_.push_back(path);
}

void FakePlatform::remove_file(const std::string& path) {
  {
    Lock lock(mutex_);
    removed_.push_back(path);
  }
  std::error_code ec;
  // Errors are ignored, and a missing file is no error; the path was recorded either way.
  std::filesystem::remove(path, ec);
}

bool FakePlatform::launch_game(const std::string& nickname, const ServerEntry& server,
                               std::string* error) {
  Lock lock(mutex_);
  launches_.push_back(Launch{nickname, server});
  // error is written only on failure and only when a pointer is given; every launch is recorded
  // whatever the outcome.
  if (!launch_ok_ && error != nullptr) *error = launch_error_;
  return launch_ok_;
}

std::string FakePlatform::platform_name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return platform_name_;
}

std::string FakePlatform::update_file_path() const {
  Lock lock(mutex_);
  return update_file_path_;
}

bool FakePlatform::apply_update(const std::string& new_executable) {
  Lock lock(mutex_);
  applied_.push_back(new_executable);
  return apply_ok_;
}

// The Android permission checks always answer granted, and the requests do nothing.
bool FakePlatform::android_permission_1_granted() { return true; }
void FakePlatform::request_android_permission_1() {}
bool FakePlatform::android_permission_2_granted() { return true; }
void FakePlatform::request_android_permission_2() {}

bool FakePlatform::copy_to_clipboard(const std::string& text) {
  Lock lock(mutex_);
  clipboard_.push_back(text);
  return clipboard_ok_;
}

bool FakePlatform::open_log_location(const std::string& log_text) {
  Lock lock(mutex_);
  opened_logs_.push_back(log_text);
  return open_log_ok_;
}

void FakePlatform::set_game_dir(const std::string& dir) {
  Lock lock(mutex_);
  game_dir_ = dir;
}

std::vector<std::string> FakePlatform::launcher_files() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return launcher_files_;
}

std::string FakePlatform::update_tag() const {
  Lock lock(mutex_);
  return update_tag_;
}

}  // namespace zelvo::launcher::test
