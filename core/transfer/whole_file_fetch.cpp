#include "core/transfer/whole_file_fetch.hpp"

#include <string>

#include "app/log.hpp"
#include "app/os.hpp"
#include "core/transfer/partial_file.hpp"
#include "files/partial_downloads.hpp"

namespace zelvo::launcher {
namespace {

// A transfer writes the record of its partial download once it has brought
// this much: a restart costs less than writing and removing a record for
// every small file (a cut or stopped transfer writes it whatever it brought).
constexpr std::int64_t kRecordAfter = 1 << 20;

// Writes a transfer's body into the partial download and through the
// file's content validator, and keeps the record of what the bytes are.
class PartSink : public TransferAttempt {
 public:
  PartSink(PartialFile& file, TransferLane& lane) : f_(file), lane_(lane) {}

  ResumeFrom prepare(const std::string& url) override {
    url_ = url;
    ResumeFrom resume;
    if (f_.bytes > 0 && !f_.if_range.empty()) {
      resume = ResumeFrom{f_.bytes, f_.if_range};
    } else {
      f_.restart();
    }
    resumed_from_ = resume.offset;
    return resume;
  }
  void abandon() override { f_.file.close(); }
  bool disk_full() const override { return disk_full_; }
  std::int64_t resumed_from() const { return resumed_from_; }

  bool begin(const DownloadStart& start) override {
    if (start.offset == 0) {
      if (resumed_from_ > 0) {
        log_printf("%s: %s: the server sent the whole file, starting it again",
                   lane_.log_tag().c_str(), f_.entry.path.c_str());
      }
      f_.restart();
    }
    // A failed write may have left bytes past those hashed; they go.
    if (!f_.file.open_resume(f_.part, f_.bytes)) {
      return write_failed("cannot create file " + f_.part);
    }
    f_.if_range = PartInfo{"", "", -1, start.etag, start.last_modified}.validator();
    record_ = PartInfo{url_, f_.entry.md5, f_.entry.size, start.etag, start.last_modified};
    record_saved_ = false;
    record_from_ = f_.bytes;
    // The record on disk describes earlier bytes.
    if (f_.recorded) keep_record();
    return true;
  }

  bool write(const char* data, std::size_t size) override {
    if (!f_.file.write(data, size)) {
      return write_failed("cannot write to " + f_.part + " after " + std::to_string(f_.bytes) +
                          " byte(s)");
    }
    f_.content.update(data, size);
    f_.bytes += static_cast<std::int64_t>(size);
    if (f_.bytes - record_from_ >= kRecordAfter) keep_record();
    if (!lane_.received(f_.bytes, size)) {
      failure_ = "download cancelled by user";
      return false;
    }
    return true;
  }

  std::string failure() const override { return failure_; }

  // Writes the record of the bytes in the partial download, so that the
  // next run continues after them.
  void keep_record() {
    if (record_saved_ || record_.url.empty()) return;
    record_saved_ = true;
    f_.recorded = true;
    save_part_info(f_.info_path, record_);
  }

 private:
  bool write_failed(const std::string& what) {
    disk_full_ = last_error_is_disk_full();
    failure_ = what + ": " + last_os_error_text();
    f_.file.close();
    return false;
  }

  PartialFile& f_;
  TransferLane& lane_;
  std::string url_;
  std::int64_t resumed_from_ = 0;
  PartInfo record_;
  bool record_saved_ = false;
  std::int64_t record_from_ = 0;  // bytes in the partial download when the answer began
  std::string failure_;
  bool disk_full_ = false;
};

}  // namespace

TransferResult WholeFileFetch::fetch(PartialFile& file, TransferLane& lane) {
  for (;;) {
    PartSink sink(file, lane);
    TransferResult result = lane.request(file.entry.remote_path(), sink);
    if (result.outcome != TransferOutcome::Done && file.bytes > 0) sink.keep_record();
    if (result.outcome == TransferOutcome::NetworkFailed && sink.resumed_from() > 0 &&
        (result.status == 416 || result.wrong_range)) {
      const char* why = result.wrong_range ? "answered another range than the one from byte"
                                           : "has no bytes after";
      log_printf("%s: %s: the server %s %lld, starting it again", lane.log_tag().c_str(),
                 file.entry.path.c_str(), why, static_cast<long long>(sink.resumed_from()));
      file.restart();
      continue;
    }
    return result;
  }
}

}  // namespace zelvo::launcher
