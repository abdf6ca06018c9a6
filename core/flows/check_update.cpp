#include "core/flows/check_update.hpp"

#include <string>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "app/version.hpp"
#include "core/flows/signed_fetch.hpp"
#include "core/job_context.hpp"
#include "net/cdn_paths.hpp"
#include "net/http_client.hpp"
#include "net/signature.hpp"
#include "net/update_info.hpp"
#include "platform/platform.hpp"

namespace zelvo::launcher {

void check_update(JobContext& core) {
  const std::string host = core.current_host();
  if (host.empty()) return;

  // No time query: every cache on the way may answer once it has checked
  // its copy with the origin, and the signed "issued" refuses an old one.
  const std::string url = join_url(host, kUpdateDocumentPath);
  log_printf("update: GET %s", url.c_str());
  const CdnDocument fetched =
      fetch_cdn_document(core, "update", host, kUpdateDocumentPath, kUpdateDocumentRole, kUpdateCopyFile);
  if (fetched.result.outcome == KeptFetch::Unavailable) {
    log_printf("update: update.json unavailable, skipping");
    return;
  }
  if (fetched.result.outcome == KeptFetch::Refused) {
    log_printf("update: refusing update.json: %s", fetched.result.reason.c_str());
    return;
  }
  const std::string& body = fetched.body();

  // The launcher's own entry: on Linux the "pc" entry is the Windows
  // executable, which must never replace this one.
  const std::string tag = core.platform().update_tag();
  UpdateInfo info;
  std::string refused;
  const bool parsed = parse_update_info(body, tag, info, &refused);
  // A document within the limits is kept, with or without this tag's entry;
  // the game folder's z is made by Play, and until then nothing is kept.
  if (refused.empty()) keep_cdn_document(core, "update", kUpdateDocumentPath, fetched, false);
  if (!parsed) {
    if (!refused.empty()) log_printf("update: refusing update.json: %s", refused.c_str());
    log_printf("update: no entry for tag '%s'", tag.c_str());
    return;
  }
  const bool newer = is_newer_version(info.version, kLauncherVersion);
  log_printf("update: local=%s remote=%s newer=%d url=%s", kLauncherVersion, info.version.c_str(),
             newer ? 1 : 0, info.url.c_str());
  if (!newer) {
    core.set_update_offer(UpdateOffer{false, std::string(), info.url, info.md5, std::string(), -1});
    return;
  }
  // The offer keeps the address resolved against the host that served (and,
  // with a key, signed) the entry.
  const std::string download_url = update_download_url(host, info.url);
  if (const std::string why = update_entry_refusal(download_url, info.md5); !why.empty()) {
    log_printf("update: not offering %s: %s", info.version.c_str(), why.c_str());
    return;
  }
  core.set_update_offer(UpdateOffer{true, info.version, download_url, info.md5, info.notes, info.size});
}

}  // namespace zelvo::launcher
