/*
 * Tests the kept copy of a fetched document and its signature. save_document_copy and
 * load_document_copy must round-trip bytes and validators exactly, and a damaged file must load as
 * nothing while the output is left alone. fetch_revalidated must send the held validators only for
 * the copy's own URL and reuse the copy on a 304. fetch_kept_document must retry a refused
 * document once unless its stop callback says to stop. ScriptedClient stands in for the network
 * and records each URL with the validators sent.
 */
#include "net/document_copy.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/limits.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/temp_dir.hpp"

namespace zelvo::launcher {
namespace {

using test::TempDir;

// The document bytes hold escaped newlines, a CR LF and a NUL, so a format that splits or ends on
// any of these would lose data. The literal ends at its first NUL, so that NUL is appended by
// hand. The signature has an ETag but an empty Last-Modified.
DocumentCopy sample() {
  DocumentCopy copy;
  copy.document = {"https://cdn.example.org/launcher/pc/files.json",
                   "{\n  \"files\": [{\"path\": \"a\\nb\"}]\n}\n\r\n\0x", {"\"v1\"", "Sun, 01 Nov 2026 08:49:37 GMT"}};
  copy.document.bytes.push_back('\0');
  copy.signature = {"https://cdn.example.org/launcher/pc/files.json.sig", "c2lnbmF0dXJl\n", {"\"s1\"", ""}};
  return copy;
}

// Compares the URL, the bytes and both validators field by field.
void expect_same(const KeptResource& a, const KeptResource& b) {
  EXPECT_EQ(a.url, b.url);
  EXPECT_TRUE(a.bytes == b.bytes);
  EXPECT_EQ(a.validators.etag, b.validators.etag);
  EXPECT_EQ(a.validators.last_modified, b.validators.last_modified);
}

// Saving replaces whatever file is at the path. A save with an empty signature must load back
// empty, not as the earlier signature.
TEST(DocumentCopyTest, KeepsTheExactBytesAndValidators) {
  TempDir dir;
  const std::string path = dir.file("z/files.json.copy");
  const DocumentCopy copy = sample();
  std::string error;
  // A stale file already sits at the path, so the save has to replace it rather than keep or
  // extend it.
  test::write_text_file(path, "old");
  ASSERT_TRUE(save_document_copy(path, copy, &error)) << error;
  DocumentCopy read;
  ASSERT_TRUE(load_document_copy(path, read));
  expect_same(read.document, copy.document);
  expect_same(read.signature, copy.signature);

  DocumentCopy unsigned_copy = copy;
  unsigned_copy.signature = {};
  ASSERT_TRUE(save_document_copy(path, unsigned_copy, &error)) << error;
  ASSERT_TRUE(load_document_copy(path, read));
  // read still holds the signature from the first load, so this shows the load overwrites it with
  // the empty one.
  expect_same(read.signature, KeptResource{});
  expect_same(read.document, copy.document);
}

// A copy on disk is the player's file: whatever it holds, it is used only
// when it is whole and of this format, else it is as if there were none.
TEST(DocumentCopyTest, DamagedCopiesAreNone) {
  TempDir dir;
  const std::string path = dir.file("copy");
  ASSERT_TRUE(save_document_copy(path, sample()));
  // A saved copy is a header line followed by the raw bytes, and line marks the end of that
  // header. The damaged variants below are spliced from these two parts.
  const std::string good = test::read_text_file(path);
  const std::size_t line = good.find('\n');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"no header line", "{\"format\":1}"},
      {"header not JSON", "format=1\n" + good.substr(line + 1)},
      {"another format", R"({"format":2})" + good.substr(line)},
      {"cut short", good.substr(0, good.size() - 3)},
      {"one byte more", good + "x"},
      {"size of the wrong type", R"({"format":1,"url":"u","etag":"","last_modified":"","size":"3","signature_url":"","signature_etag":"","signature_last_modified":"","signature_size":0})"
                                 "\nabc"},
      {"signature over 64 KiB", R"({"format":1,"url":"u","etag":"","last_modified":"","size":0,"signature_url":"","signature_etag":"","signature_last_modified":"","signature_size":70000})"
                                "\n" + std::string(70000, 's')},
      {"deep header", test::nested_arrays(100) + "\n"},
  };
  // Each load starts from a filled copy with a marked URL, so a failed load is shown to leave its
  // output as it was.
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    test::write_text_file(path, text);
    DocumentCopy read = sample();
    read.document.url = "untouched";
    EXPECT_FALSE(load_document_copy(path, read));
    EXPECT_EQ(read.document.url, "untouched");
  }
  DocumentCopy read;
  EXPECT_FALSE(load_document_copy(dir.file("missing"), read));
  // The file is larger than the text limit plus 200000 bytes of room. Being sparse, it takes
  // little real disk space.
  test::make_sparse_file(path, static_cast<long long>(kMaxTextResourceBytes) + 200000);
  EXPECT_FALSE(load_document_copy(path, read));
  EXPECT_FALSE(load_document_copy(dir.path(), read)) << "a folder is no copy";
}

// A client answering get_document from a script.
class ScriptedClient : public IHttpClient {
 public:
  // Builds each reply from the validators the caller held: it fills body and the answer and
  // returns whether the request went through.
  std::function<bool(const DocumentValidators&, std::string&, DocumentAnswer&)> answer;
  // Each URL with the validators sent for it, in call order.
  std::vector<std::pair<std::string, DocumentValidators>> asked;

  // The timeout and size limit arguments are ignored.
  bool get_document(const std::string& url, const DocumentValidators& held, std::string& body, int,
                    DocumentAnswer& out, std::size_t) override {
    asked.emplace_back(url, held);
    return answer(held, body, out);
  }
  // These tests use no other call, so each of them reports failure.
  bool get(const std::string&, std::string&, int) override { return false; }
  bool head(const std::string&, int) override { return false; }
  bool download(const std::string&, const std::string&, const ProgressFn&) override { return false; }
  FetchResult fetch(const std::string&, const ResumeFrom&, DownloadSink&) override { return {}; }
  std::string last_error() const override { return "scripted failure"; }
  void cancel() override {}
  void reset_cancel() override {}
};

TEST(DocumentCopyTest, FetchRevalidatedReusesTheCopyOnA304) {
  const KeptResource kept = sample().document;
  ScriptedClient client;
  KeptResource out;
  bool from_copy = false;

  // A request that holds validators gets a 304. One that holds none gets a fresh body with ETag
  // "v2".
  client.answer = [](const DocumentValidators& held, std::string& body, DocumentAnswer& a) {
    a = DocumentAnswer{};
    a.not_modified = !held.empty();
    if (!a.not_modified) {
      body = "fresh";
      a.validators = {"\"v2\"", ""};
    }
    return true;
  };
  // The URL matches the copy, so its validators are sent and the 304 yields the kept resource with
  // from_copy set.
  ASSERT_TRUE(fetch_revalidated(client, kept.url, kept, 15, out, from_copy));
  EXPECT_TRUE(from_copy);
  expect_same(out, kept);
  EXPECT_EQ(client.asked.back().second.etag, "\"v1\"");

  // The copy of another node's document is not named: the answer is whole.
  ASSERT_TRUE(fetch_revalidated(client, "https://other.example.org/launcher/pc/files.json", kept, 15,
                                out, from_copy));
  EXPECT_FALSE(from_copy);
  // The URL differs from the copy's, so no validators go out and the fresh body with its new ETag
  // becomes the result.
  EXPECT_TRUE(client.asked.back().second.empty());
  expect_same(out, KeptResource{"https://other.example.org/launcher/pc/files.json", "fresh", {"\"v2\"", ""}});

  // A 304 to a request that named no copy means nothing: no bytes to use.
  client.answer = [](const DocumentValidators&, std::string&, DocumentAnswer& a) {
    a = DocumentAnswer{};
    a.not_modified = true;
    return true;
  };
  std::string error;
  EXPECT_FALSE(fetch_revalidated(client, "https://other.example.org/f.json", kept, 15, out, from_copy, &error));
  // The error names the method, the URL and the 304 that came with no copy to reuse.
  EXPECT_EQ(error, "GET https://other.example.org/f.json answered 304 Not Modified to a request that held no copy");

  client.answer = [](const DocumentValidators&, std::string&, DocumentAnswer&) { return false; };
  // A failed request fails the fetch, and from_copy reports false.
  EXPECT_FALSE(fetch_revalidated(client, kept.url, kept, 15, out, from_copy));
  EXPECT_FALSE(from_copy);
}

// A refused document is asked for once more after the wait for a cache to
// settle; a cancel during that wait ends it without the second round.
TEST(DocumentCopyTest, ARefusedDocumentIsAskedAgainUnlessStopped) {
  TempDir dir;
  // The ledger file lives in the temporary folder, so each test starts with none.
  const DocumentTrust trust{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", dir.file("ledger.json")};
  // The first pass uses a stop callback that never fires, the second one that always does.
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "not stopped");
    ScriptedClient client;
    // The same unsigned text answers both the document and its signature, so every round ends
    // refused.
    client.answer = [](const DocumentValidators&, std::string& body, DocumentAnswer& a) {
      a = DocumentAnswer{};
      body = "not signed by that key";
      return true;
    };
    DocumentCopy copy;
    const KeptFetchResult result = fetch_kept_document(client, trust, "https://cdn.example.org/launcher/update.json",
                                                       "update.json", 15, copy, [stop] { return stop; });
    EXPECT_EQ(result.outcome, KeptFetch::Refused);
    // A round fetches two resources. Two rounds make four requests; stopping before the retry
    // leaves two.
    EXPECT_EQ(client.asked.size(), stop ? 2u : 4u) << "the document and its signature, per round";
  }
}

}  // namespace
}  // namespace zelvo::launcher
