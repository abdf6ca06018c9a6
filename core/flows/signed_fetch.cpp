/*
 * Wraps fetch_kept_document for the CDN's signed documents and adds a copy kept in the game
 * folder. fetch_cdn_document reads that copy when the game folder is set and its z path stays
 * inside it, fetches the document from the host and logs reuse and verified signatures.
 * keep_cdn_document runs after the caller found the result usable and writes the copy back. The
 * two share the CdnDocument, whose empty copy_path means no copy is read or written.
 */
#include "core/flows/signed_fetch.hpp"

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "app/os.hpp"
#include "app/paths.hpp"
#include "core/job_context.hpp"
#include "platform/platform.hpp"

namespace zelvo::launcher {
namespace {

// As long as each wait of a document's GET may take.
constexpr int kDocumentTimeoutSeconds = 15;

}  // namespace

CdnDocument fetch_cdn_document(JobContext& core, const std::string& tag, const std::string& host,
                               const std::string& path, const std::string& role, const std::string& copy_file) {
  CdnDocument fetched;
  const std::string game_dir = core.platform().game_dir();
  if (!game_dir.empty() && folder_stays_inside(game_dir, join_path(game_dir, "z"))) {
    fetched.copy_path = join_path(game_dir, copy_file);
    load_document_copy(fetched.copy_path, fetched.copy);
  }
  fetched.result = fetch_kept_document(core.client(), core.cdn().trust, join_url(host, path), role,
                                       kDocumentTimeoutSeconds, fetched.copy,
                                       [&core] { return core.is_cancelled(); });
  if (fetched.result.outcome != KeptFetch::Accepted) return fetched;
  if (fetched.result.from_copy) log_printf("%s: %s not modified, using the kept copy", tag.c_str(), path.c_str());
  if (core.cdn().trust.enabled()) {
    log_printf("%s: %s signature verified as %s, issued=%lld", tag.c_str(), path.c_str(), role.c_str(),
               static_cast<long long>(fetched.result.issued));
  }
  return fetched;
}

void keep_cdn_document(JobContext& core, const std::string& tag, const std::string& path,
                       const CdnDocument& fetched, bool make_folder) {
  // Writes only an accepted document whose copy changed, so a revalidated, unchanged copy is not
  // rewritten.
  if (fetched.result.outcome != KeptFetch::Accepted || !fetched.result.copy_changed || fetched.copy_path.empty())
    return;
  const bool folder_ready = make_folder ? core.platform().ensure_parent_dir(fetched.copy_path)
                                        : inspect_entry(parent_path(fetched.copy_path)).kind == EntryKind::Folder;
  std::string error;
  if (folder_ready && !save_document_copy(fetched.copy_path, fetched.copy, &error)) {
    // Only the next request is larger.
    log_printf("%s: cannot keep a copy of %s in %s: %s", tag.c_str(), path.c_str(), fetched.copy_path.c_str(),
               error.c_str());
  }
}

}  // namespace zelvo::launcher
