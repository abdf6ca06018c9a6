#include "core/flows/signed_fetch.hpp"

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "core/launcher_core.hpp"
#include "net/http_client.hpp"
#include "net/signed_document.hpp"

namespace zelvo::launcher {
namespace {

constexpr int kSignatureTimeoutSeconds = 15;

}  // namespace

bool accept_cdn_document(LauncherCore& core, const std::string& tag, const std::string& host,
                         const std::string& path, const std::string& document,
                         std::string& reason) {
  const DocumentTrust& trust = core.cdn().trust;
  if (!trust.enabled()) return true;
  const std::string url = add_time_query(join_url(host, path + ".sig"));
  std::string signature;
  if (!core.client().get(url, signature, kSignatureTimeoutSeconds)) {
    reason = "no signature: " + core.client().last_error();
    return false;
  }
  const SignatureCheck check = accept_signed_document(trust, path, document, signature);
  if (!check.valid) {
    reason = check.reason;
    return false;
  }
  log_printf("%s: %s signature verified, issued=%lld", tag.c_str(), path.c_str(),
             static_cast<long long>(check.issued));
  return true;
}

}  // namespace zelvo::launcher
