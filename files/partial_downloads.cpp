#include "files/partial_downloads.hpp"

#include <nlohmann/json.hpp>

#include "app/json_file.hpp"
#include "app/json_parse.hpp"
#include "app/os.hpp"

namespace zelvo::launcher {

namespace {

using nlohmann::json;

// A record holds a URL, digests and validators: a few hundred bytes.
constexpr std::size_t kMaxPartInfoBytes = 64 * 1024;

bool read_object(const std::string& path, std::size_t max_bytes, json& root) {
  std::string text;
  if (read_file(path, text, max_bytes) != ReadResult::Ok) return false;
  return parse_json(text, max_bytes, root) == JsonStatus::Parsed && root.is_object();
}

bool take_string(const json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

constexpr char kPartSuffix[] = ".part";
constexpr char kPartInfoSuffix[] = ".part.json";

bool write_text(const std::string& path, const std::string& text) {
  File file;
  return file.open_resume(path, 0) && file.write(text.data(), text.size()) && file.close();
}

}  // namespace

std::string part_path_of(const std::string& local_file) { return local_file + kPartSuffix; }

std::string part_info_path_of(const std::string& local_file) { return local_file + kPartInfoSuffix; }

bool is_partial_download_name(const std::string& name) {
  return name.ends_with(kPartSuffix) || name.ends_with(kPartInfoSuffix);
}

std::string PartInfo::validator() const {
  // A weak ETag ("W/...") may not be used in If-Range.
  if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
  return last_modified;
}

bool load_part_info(const std::string& path, PartInfo& info) {
  json root;
  if (!read_object(path, kMaxPartInfoBytes, root)) return false;
  PartInfo read;
  const auto size = root.find("size");
  if (size != root.end()) {
    if (!size->is_number_integer()) return false;
    read.size = size->get<std::int64_t>();
  }
  if (!take_string(root, "url", read.url) || !take_string(root, "md5", read.md5) ||
      !take_string(root, "etag", read.etag) || !take_string(root, "last_modified", read.last_modified))
    return false;
  info = std::move(read);
  return true;
}

bool save_part_info(const std::string& path, const PartInfo& info) {
  json root = json::object();
  root["url"] = info.url;
  root["md5"] = info.md5;
  root["size"] = info.size;
  root["etag"] = info.etag;
  root["last_modified"] = info.last_modified;
  return write_text(path, dump_json_file_text(root));
}

bool load_download_state(const std::string& path, DownloadState& state) {
  json root;
  if (!read_object(path, kMaxJsonFileBytes, root)) return false;
  DownloadState read;
  const auto complete = root.find("complete");
  if (complete == root.end() || !complete->is_boolean()) return false;
  read.complete = complete->get<bool>();
  const auto parts = root.find("parts");
  if (parts != root.end()) {
    if (!parts->is_array()) return false;
    for (const json& part : *parts) {
      if (part.is_string()) read.parts.push_back(part.get<std::string>());
    }
  }
  state = std::move(read);
  return true;
}

bool save_download_state(const std::string& path, const DownloadState& state) {
  json root = json::object();
  root["complete"] = state.complete;
  root["parts"] = state.parts;
  return write_file_atomically(path, dump_json_file_text(root));
}

}  // namespace zelvo::launcher
