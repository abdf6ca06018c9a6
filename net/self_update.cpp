/*
 * Checks for a newer launcher and installs it. check_update fetches update.json from the current
 * host, takes this platform's entry, compares its version with kLauncherVersion, and stores the
 * outcome under state_mutex_ before notifying. run_self_update depends on that state: it copies
 * the url and MD5 under the lock, downloads to the platform's update path, verifies the MD5 and
 * hands the file to the platform to apply.
 */
#include "net/self_update.hpp"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/helpers.hpp"
#include "app/json_parse.hpp"
#include "app/log.hpp"
#include "app/version.hpp"
#include "core/launcher_core.hpp"
#include "files/file_digest.hpp"
#include "net/http_client.hpp"
#include "platform/platform.hpp"

namespace zelvo::launcher {

namespace {

constexpr int kUpdateJsonTimeoutSeconds = 15;

bool is_absolute_url(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string format_number_version(double value) {
  char small[64];
  // %f prints six decimals, so a numeric 2.5 becomes "2.500000".
  const int n = std::snprintf(small, sizeof small, "%f", value);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) return small;
  // Huge numbers print all their integer digits.
  std::string large(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(large.data(), large.size(), "%f", value);
  large.resize(static_cast<std::size_t>(n));
  return large;
}

// Leading decimal digits of each dot-separated component, without leading
// zeros, so components of any length compare as whole numbers.
std::vector<std::string> version_components(std::string_view text) {
  std::vector<std::string> components;
  std::size_t start = 0;
  for (;;) {
    // Each part keeps its digits up to the first non-digit, with leading zeros dropped. "1.02.3b"
    // gives "1", "2", "3"; "v2" gives ""; "1.0" gives "1", "".
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::string digits;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      if (digits.empty() && c == '0') continue;
      digits += c;
    }
    components.push_back(digits);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return components;
}

// <0, 0, >0 like strcmp, for digit strings without leading zeros ("" is 0).
int compare_numbers(const std::string& a, const std::string& b) {
  // Since no component has leading zeros, the longer digit string is the larger number: "10" beats
  // "9" before any character is compared.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

}  // namespace

bool parse_update_info(const std::string& text, const std::string& tag, UpdateInfo& out,
                       std::string* refused) {
  nlohmann::json root;
  // A refused document or a root that is not an object gives false. out is written only after an
  // entry with both version and url is found.
  if (!parse_json_lenient(text, kMaxTextResourceBytes, root, refused) || !root.is_object())
    return false;
  const auto entry_it = root.find(tag);
  if (entry_it == root.end() || !entry_it->is_object()) return false;
  const nlohmann::json& entry = *entry_it;

  UpdateInfo info;
  if (const auto it = entry.find("version"); it != entry.end()) {
    if (it->is_string()) {
      info.version = it->get<std::string>();
    } else if (it->is_number()) {
      info.version = format_number_version(it->get<double>());
    }
  }
  if (const auto it = entry.find("url"); it != entry.end() && it->is_string()) {
    info.url = it->get<std::string>();
  }
  if (const auto it = entry.find("md5"); it != entry.end() && it->is_string()) {
    info.md5 = it->get<std::string>();
  }
  // md5 may be absent, but version and url are both required.
  if (info.version.empty() || info.url.empty()) return false;
  out = std::move(info);
  return true;
}

bool is_newer_version(const std::string& remote, const std::string& local) {
  const std::vector<std::string> r = version_components(remote);
  const std::vector<std::string> l = version_components(local);
  // Missing trailing components count as "", which is zero. So "1.0" equals "1" and is not newer,
  // while "1.10" is newer than "1.9".
  const std::size_t count = r.size() > l.size() ? r.size() : l.size();
  for (std::size_t i = 0; i < count; ++i) {
    const int order = compare_numbers(i < r.size() ? r[i] : std::string(),
                                      i < l.size() ? l[i] : std::string());
    if (order != 0) return order > 0;
  }
  return false;
}

void LauncherCore::check_update() {
  const std::string host = current_host();
  // With no host chosen, there is no check and the update state is left unchanged.
  if (host.empty()) return;

  const std::string url = add_time_query(join_url(host, "/launcher/update.json"));
  log_printf("update: GET %s", url.c_str());
  std::string body;
  // A failed fetch leaves the earlier update state as it was.
  if (!client_->get(url, body, kUpdateJsonTimeoutSeconds)) {
    log_printf("update: update.json unavailable, skipping");
    return;
  }

  // The launcher's own entry: on Linux the "pc" entry is the Windows
  // executable, which must never replace this one.
  const std::string tag = platform_->update_tag();
  UpdateInfo info;
  std::string refused;
  if (!parse_update_info(body, tag, info, &refused)) {
    if (!refused.empty()) log_printf("update: refusing update.json: %s", refused.c_str());
    log_printf("update: no entry for tag '%s'", tag.c_str());
    return;
  }
  const bool newer = is_newer_version(info.version, kLauncherVersion);
  log_printf("update: local=%s remote=%s newer=%d url=%s", kLauncherVersion, info.version.c_str(),
             newer ? 1 : 0, info.url.c_str());
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    update_url_ = info.url;
    update_md5_ = info.md5;
    // url and md5 are stored even when the version is not newer. Only update_available_ decides
    // whether run_self_update uses them.
    update_available_ = newer;
    update_version_ = newer ? info.version : std::string();
  }
  notify_change();
}

void LauncherCore::run_self_update() {
  std::string host;
  std::string update_url;
  std::string expected_md5;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // The url is copied only while an update is marked available. An empty url below therefore
    // means check_update found nothing newer or has not run.
    if (update_available_ && !update_url_.empty()) {
      host = host_;
      update_url = update_url_;
      expected_md5 = update_md5_;
    }
  }
  if (update_url.empty()) {
    log_printf("update: nothing to apply");
    return;
  }

  // A relative url is joined to the host that was copied under the same lock.
  const std::string url =
      add_time_query(is_absolute_url(update_url) ? update_url : join_url(host, update_url));
  const std::string dest = platform_->update_file_path();
  if (!platform_->ensure_parent_dir(dest)) {
    fail("Не удалось подготовить каталог для обновления лаунчера");
    return;
  }

  log_printf("update: download %s -> %s", url.c_str(), dest.c_str());
  update_speed_.start(std::chrono::steady_clock::now());
  set_status(CorePhase::Downloading, "Загружаем обновление лаунчера...", 0.0f, "");
  // The download callback returns whatever report_update_progress returns.
  const bool downloaded = client_->download(url, dest, [this](std::int64_t received, std::int64_t total) {
    return report_update_progress(received, total);
  });
  if (!downloaded) {
    // A cancelled download removes the partial file and goes back to Idle instead of reporting a
    // failure.
    if (is_cancelled()) {
      platform_->remove_file(dest);
      log_printf("update: cancelled");
      set_status(CorePhase::Idle, "Отменено", 0.0f, "");
      return;
    }
    log_download_failure("update", client_, url, dest);
    fail("Не удалось скачать обновление.");
    return;
  }

  platform_->after_download(dest);
  // An empty md5 or "NONE" skips verification. On a mismatch the file is removed so it is never
  // applied.
  if (!expected_md5.empty() && expected_md5 != "NONE") {
    const std::string actual = md5_file(dest);
    if (actual != expected_md5) {
      log_md5_mismatch("update", dest, expected_md5, actual);
      platform_->remove_file(dest);
      fail("Обновление повреждено (MD5).");
      return;
    }
  }

  set_status(CorePhase::Finishing, "Устанавливаем обновление...", 1.0f, "");
  log_printf("update: applying %s", dest.c_str());
  // On success only the status changes, to Closing. On failure the update is no longer marked
  // available, and the status becomes Idle with the current detail_ kept.
  if (platform_->apply_update(dest)) {
    set_status(CorePhase::Closing, "Перезапуск...", 1.0f, "");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    update_available_ = false;
    update_version_.clear();
    write_status_locked(CorePhase::Idle, "Установите обновление", 1.0f, detail_);
  }
  notify_change();
}

}  // namespace zelvo::launcher
