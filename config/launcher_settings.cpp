/*
 * Loads and saves LauncherSettings by walking kSettingRows. A load reads the file's JSON object
 * and, for each row whose key is present, read_row sets the member only when the value has the
 * member's JSON type. A save builds a new object from the rows marked written and replaces the
 * file atomically. Both dispatch with std::visit on the row's member pointer, so the member's C++
 * type picks the conversion at compile time.
 */
#include "config/launcher_settings.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "app/json_file.hpp"
#include "app/json_parse.hpp"
#include "app/log.hpp"

namespace zelvo::launcher {
namespace {

using nlohmann::json;
using Nicknames = std::map<std::string, std::string>;
using Names = std::set<std::string>;

// An unsigned JSON number may exceed int64, so it is read as uint64 and capped only at max; with
// the table's min of -1 or 0 it cannot fall below min. Any other integer is clamped to [min, max]:
// parallel_downloads 5000 gives 1000, -7 gives -1.
int clamped(const json& value, const SettingRow& row) {
  if (value.is_number_unsigned()) {
    return static_cast<int>(std::min<std::uint64_t>(value.get<std::uint64_t>(),
                                                    static_cast<std::uint64_t>(row.max)));
  }
  return static_cast<int>(std::clamp<std::int64_t>(value.get<std::int64_t>(), row.min, row.max));
}

// Entries merge into the map already there, keyed as in the file; a value that is no non-empty
// string is skipped and leaves that key untouched.
void read_nicknames(const json& value, Nicknames& nicknames) {
  if (!value.is_object()) return;
  for (const auto& [key, nick] : value.items()) {
    if (nick.is_string() && !nick.get_ref<const std::string&>().empty()) {
      nicknames[key] = nick.get<std::string>();
    }
  }
}

void read_names(const json& value, Names& names) {
  if (!value.is_array()) return;
  for (const json& name : value) {
    if (name.is_string() && !name.get_ref<const std::string&>().empty()) names.insert(name.get<std::string>());
  }
}

// Takes the row's member from value when value has the member's JSON type.
void read_row(const SettingRow& row, const json& value, LauncherSettings& settings) {
  // The lambda is instantiated once per member-pointer type in the variant, so each branch below
  // sees a fixed Field type.
  std::visit(
      [&](auto member) {
        auto& field = settings.*member;
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, std::string> ||
                      std::is_same_v<Field, std::optional<std::string>>) {
          if (value.is_string()) field = value.get<std::string>();
        } else if constexpr (std::is_same_v<Field, bool> ||
                             std::is_same_v<Field, std::optional<bool>>) {
          if (value.is_boolean()) field = value.get<bool>();
        } else if constexpr (std::is_same_v<Field, std::optional<int>>) {
          if (value.is_number_integer()) field = clamped(value, row);
        } else if constexpr (std::is_same_v<Field, Names>) {
          read_names(value, field);
        } else {
          // A new member type added to SettingRow::Member fails to compile here until read_row
          // handles it.
          static_assert(std::is_same_v<Field, Nicknames>);
          read_nicknames(value, field);
        }
      },
      row.member);
}

// Puts the row's member into root unless it is an optional without a value.
void write_row(const SettingRow& row, const LauncherSettings& settings, json& root) {
  std::visit(
      [&](auto member) {
        const auto& field = settings.*member;
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, Nicknames>) {
          // The nicknames object is written even when empty, unlike the names array below.
          json nicknames = json::object();
          for (const auto& [key, nick] : field) {
            if (!nick.empty()) nicknames[key] = nick;
          }
          root[std::string(row.key)] = std::move(nicknames);
        } else if constexpr (std::is_same_v<Field, Names>) {
          json names = json::array();
          for (const std::string& name : field) {
            if (!name.empty()) names.push_back(name);
          }
          if (!names.empty()) root[std::string(row.key)] = std::move(names);
        } else if constexpr (std::is_same_v<Field, std::optional<bool>> ||
                             std::is_same_v<Field, std::optional<int>> ||
                             std::is_same_v<Field, std::optional<std::string>>) {
          if (field) root[std::string(row.key)] = *field;
        } else {
          // Plain strings and bools are always written, defaults included.
          root[std::string(row.key)] = field;
        }
      },
      row.member);
}

}  // namespace

LauncherSettings LauncherSettings::load(const std::string& path) {
  LauncherSettings settings;
  json root;
  std::string reason;
  const JsonStatus status = read_json_file(path, root, &reason);
  // A missing or malformed file silently gives the defaults; one over the
  // limits is worth a line, as it may have been planted.
  if (status == JsonStatus::Refused) {
    log_printf("settings: ignoring %s: %s", path.c_str(), reason.c_str());
  }
  if (status != JsonStatus::Parsed || !root.is_object()) return settings;
  // Table order decides which key wins: reset_modified comes after restore_files, so the older
  // name overrides the newer when a file holds both.
  for (const SettingRow& row : kSettingRows) {
    const auto it = root.find(std::string(row.key));
    if (it != root.end()) read_row(row, *it, settings);
  }
  return settings;
}

bool LauncherSettings::save(const std::string& path) const {
  json root = json::object();
  for (const SettingRow& row : kSettingRows) {
    // Rows with written false are skipped, so an older key is dropped from the file at this save.
    if (row.written) write_row(row, *this, root);
  }
  std::string reason;
  if (write_file_atomically(path, dump_json_file_text(root), &reason)) return true;
  log_printf("settings: cannot save %s: %s", path.c_str(), reason.c_str());
  return false;
}

}  // namespace zelvo::launcher
