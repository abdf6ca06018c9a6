#include "core/flows/signed_fetch.hpp"

#include <chrono>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "core/job_context.hpp"
#include "net/cdn_paths.hpp"
#include "net/http_client.hpp"
#include "net/signed_document.hpp"

namespace zelvo::launcher {
namespace {

// As long as a GET of a document may take in all.
constexpr auto kSignatureDeadline = std::chrono::seconds(60);

// The body of a .sig in memory, refused as soon as it is announced or
// received larger than a signature file can be, or takes too long.
class SignatureSink : public DownloadSink {
 public:
  bool begin(const DownloadStart& start) override {
    if (start.offset != 0 || start.length > static_cast<std::int64_t>(kMaxSignatureFileBytes)) {
      failure_ = "the signature file is larger than " + std::to_string(kMaxSignatureFileBytes) +
                 " bytes (" + std::to_string(start.length) + " announced)";
      return false;
    }
    return true;
  }
  bool write(const char* data, std::size_t size) override {
    if (size > kMaxSignatureFileBytes - body_.size()) {
      failure_ = "the signature file is larger than " + std::to_string(kMaxSignatureFileBytes) + " bytes";
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline_) {
      failure_ = "the signature file took longer than 60 s";
      return false;
    }
    body_.append(data, size);
    return true;
  }
  std::string failure() const override { return failure_; }
  const std::string& body() const { return body_; }

 private:
  const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kSignatureDeadline;
  std::string body_;
  std::string failure_;
};

}  // namespace

bool accept_cdn_document(JobContext& core, const std::string& tag, const std::string& host,
                         const std::string& path, const std::string& role,
                         const std::string& document, std::string& reason) {
  const DocumentTrust& trust = core.cdn().trust;
  if (!trust.enabled()) return true;
  const std::string url = add_time_query(join_url(host, signature_path(path)));
  SignatureSink sink;
  const FetchResult fetched = core.client().fetch(url, ResumeFrom{}, sink);
  if (!fetched.ok) {
    reason = fetched.failure == FetchFailure::Sink ? "refusing the signature: " + sink.failure()
                                                   : "no signature: " + fetched.error;
    return false;
  }
  const SignatureCheck check = accept_signed_document(trust, role, document, sink.body());
  if (!check.valid) {
    reason = check.reason;
    return false;
  }
  log_printf("%s: %s signature verified as %s, issued=%lld", tag.c_str(), path.c_str(), role.c_str(),
             static_cast<long long>(check.issued));
  return true;
}

}  // namespace zelvo::launcher
