/*
 * Tests the check of CDN signatures, the strict base64 it relies on, the reading of a document's
 * top-level issued time, and the ledger that refuses rollbacks. verify_signature binds a signature
 * to the document bytes and to the role they are published as, so each case alters one of role,
 * document, signature or key and expects one exact reason. accept_signed_document runs that check
 * first, then compares the issued time with the newest one kept for the role in a JSON ledger
 * file.
 */
#include "net/signature.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/signed_document.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace zelvo::launcher {
namespace {

using test::read_text_file;
using test::TempDir;
using test::write_text_file;

// A document signed by `zelvo-cdn sign` with a test key, as files.json of the
// tag pc and as update.json; another key.
const std::string kDocument =
    "{\"issued\": 1700000000, \"files\": [{\"path\": \"gta_sa.exe\", \"md5\": "
    "\"0123456789abcdef0123456789abcdef\", \"size\": 1}]}\n";
const std::string kKey = "ZNd7nv9g+7nmtjbmIyO7sJe3/BwHIK54GRalYOK81oA=";
const std::string kOtherKey = "TJB0jdbkzMyXLAJyVpShusIrP7PG6ToRoNFR1jZP9Ig=";
const std::string kSignature =
    "6krYdKXvXB0RLwKABzlKddzpu1A5q3vNDiyIa6c/OxH2RRFkhtSZKBhmsIpD6Y7ljnnnXhXLCaRHV8HbLnqVDQ==";
const std::string kUpdateSignature =
    "ehMHGd6sNHpQortVH49noDQUGKGwumraTO0Jp1Srzt5gRdpSYXIng/mYWXJvRqzxEvKQ0KiJ69dm5odt1RjfCQ==";
// The same document signed over its bytes alone, as zelvo-cdn did before
// signatures named their document.
const std::string kBytesOnlyKey = "kWvkQxojkMLht1SN23L/n9Arwqvnmjy6j4NH5krOAUY=";
const std::string kBytesOnlySignature =
    "6eeq1cl292A6kfm/kP2EbOYprrHfTs2jwbnqCeGT6ecbX/WRvm5So8ruoVHQGbDLQ8hsHsSD6Xa1R6I61eEqBQ==";
const std::string kFiles = "pc/files.json";

// Copies text with the lowest bit of the byte at index at inverted; at must lie inside text, as
// operator[] checks no bounds.
std::string with_byte_flipped(std::string text, std::size_t at) {
  text[at] = static_cast<char>(text[at] ^ 0x01);
  return text;
}

TEST(Signature, VerifiesOnlyTheExactDocumentInItsRoleUnderTheTrustedKey) {
  struct Case {
    const char* name;
    std::string role;
    std::string document;
    std::string signature;
    std::string key;
    std::string reason;  // empty: valid
  };
  // The reason for a well-formed signature that fails to verify; it names the role the check was
  // asked for.
  const std::string mismatch = "the signature does not match the document as pc/files.json and the trusted key";
  // The length cases follow from base64 arithmetic. The 88-character kSignature decodes to 64
  // bytes, and its first 84 characters are 21 groups of 3, which is 63 bytes. The key cut to 40
  // characters gives 30 bytes, not 32. A trailing CR LF passes but a line feed inside fails, so
  // only surrounding whitespace is dropped. The 1 MiB page is refused for its length, not for its
  // decoded byte count.
  const std::vector<Case> cases = {
      {"good", kFiles, kDocument, kSignature, kKey, ""},
      {"good as update.json", "update.json", kDocument, kUpdateSignature, kKey, ""},
      {"the .sig file's line end", kFiles, kDocument, kSignature + "\r\n", kKey, ""},
      {"update.json's signature for files.json", kFiles, kDocument, kUpdateSignature, kKey, mismatch},
      {"files.json's signature for update.json", "update.json", kDocument, kSignature, kKey,
       "the signature does not match the document as update.json and the trusted key"},
      {"files.json of another tag", "linux/files.json", kDocument, kSignature, kKey,
       "the signature does not match the document as linux/files.json and the trusted key"},
      {"signed over the bytes alone", kFiles, kDocument, kBytesOnlySignature, kBytesOnlyKey,
       "the signature does not match the document as pc/files.json and the trusted key"},
      {"no such role", "servers.json", kDocument, kSignature, kKey,
       "no document of the CDN is signed as 'servers.json'"},
      {"a role with a line feed", "pc/files.json\nx", kDocument, kSignature, kKey,
       "no document of the CDN is signed as 'pc/files.json\nx'"},
      {"wrong key", kFiles, kDocument, kSignature, kOtherKey, mismatch},
      {"one byte of the document altered", kFiles, with_byte_flipped(kDocument, 40), kSignature, kKey, mismatch},
      {"document cut short", kFiles, kDocument.substr(0, kDocument.size() - 2), kSignature, kKey, mismatch},
      {"one byte of the signature altered", kFiles, kDocument,
       encode_base64(with_byte_flipped(*decode_base64(kSignature), 10)), kKey, mismatch},
      {"signature cut short", kFiles, kDocument, kSignature.substr(0, 84), kKey,
       "the signature has 63 bytes, not 64"},
      {"signature not base64", kFiles, kDocument, "<html>404 Not Found</html>", kKey,
       "the signature is not base64"},
      {"signature base64 with a break inside", kFiles, kDocument,
       kSignature.substr(0, 44) + "\n" + kSignature.substr(44), kKey, "the signature is not base64"},
      {"empty .sig", kFiles, kDocument, " \n", kKey, "the signature is empty"},
      {"a page instead of a .sig", kFiles, kDocument, std::string(1 << 20, 'A'), kKey,
       "the signature is too long"},
      {"key not base64", kFiles, kDocument, kSignature, "not a key",
       "the trusted key is not a base64 Ed25519 public key"},
      {"key of the wrong length", kFiles, kDocument, kSignature, kKey.substr(0, 40),
       "the trusted key is not a base64 Ed25519 public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same signature fails as update.json or as linux/files.json, so a pass proves it covers
    // the role as well as the bytes.
    const SignatureCheck check = verify_signature(c.role, c.document, c.signature, c.key);
    EXPECT_EQ(check.valid, c.reason.empty());
    EXPECT_EQ(check.reason, c.reason);
  }
}

TEST(Signature, Base64IsStrictAndRoundTrips) {
  // Inputs of 0 to 3 bytes cover every padding length; the last string is built with an explicit
  // length of 5 because it holds a NUL byte.
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"),
                                   std::string("foo"), std::string("\0\xff\x80 z", 5)}) {
    EXPECT_EQ(decode_base64(encode_base64(bytes)), bytes) << encode_base64(bytes);
  }
  EXPECT_EQ(encode_base64("foob"), "Zm9vYg==");
  // Each must be refused outright, not repaired into the nearest valid text.
  for (const char* bad : {"Zm9vYg", "Zm9vYg=", "Zm9v=Yg=", "Zm9vYh==", "Zm9vYg==Zm9v", "Zm9*",
                          "Zg=a"}) {
    EXPECT_FALSE(decode_base64(bad).has_value()) << bad;
  }
  EXPECT_TRUE(is_public_key_text(kKey));
  // The signature is valid base64 but decodes to 64 bytes, not to a 32-byte key.
  EXPECT_FALSE(is_public_key_text(kSignature));
}

TEST(Signature, IssuedIsTheTopLevelInteger) {
  // Only an integer member named issued on the root object counts. Nested, quoted, fractional, out
  // of signed 64-bit range or unparsable text gives nullopt.
  const struct {
    std::string document;
    std::optional<std::int64_t> issued;
  } cases[] = {
      {kDocument, 1700000000},
      {R"({"files": [], "issued": 42})", 42},
      {R"({"nested": {"issued": 7}, "files": []})", std::nullopt},
      {R"({"issued": "1700000000"})", std::nullopt},
      {R"({"issued": 1.5})", std::nullopt},
      {R"([{"issued": 3}])", std::nullopt},
      {R"({"issued": 18446744073709551615})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(document_issued(c.document), c.issued) << c.document;
}

// One signed document; newer acceptances are given through the ledger.
TEST(SignedDocument, RefusesARollbackAndKeepsTheNewestAcceptedPerRole) {
  TempDir dir;
  const DocumentTrust trust{kKey, dir.file("signed_documents.json")};
  // A second reader of the ledger file. It sees what accept_signed_document writes, and its
  // record() changes what the next acceptance compares with, so the two share state only through
  // the file.
  IssuedLedger ledger(trust.ledger_file);

  // Nothing accepted yet: accepted and remembered.
  SignatureCheck check = accept_signed_document(trust, kFiles, kDocument, kSignature);
  EXPECT_TRUE(check.valid) << check.reason;
  EXPECT_EQ(check.issued, 1700000000);
  EXPECT_EQ(ledger.newest(kFiles), 1700000000);
  EXPECT_EQ(ledger.newest("update.json"), 0) << "each role has its own time";

  // The same document again is no rollback.
  EXPECT_TRUE(accept_signed_document(trust, kFiles, kDocument, kSignature).valid);

  // A newer one was accepted since: this one is refused.
  ASSERT_TRUE(ledger.record(kFiles, 1800000000));
  check = accept_signed_document(trust, kFiles, kDocument, kSignature);
  EXPECT_FALSE(check.valid);
  // Equal times pass, as the acceptance just above shows, so only a strictly older issued time
  // counts as a rollback.
  EXPECT_EQ(check.reason, "issued 1700000000 is older than 1800000000, accepted before (a rollback)");
  EXPECT_EQ(ledger.newest(kFiles), 1800000000) << "a refused document changes nothing";

  // An older time never replaces a newer one; a bad signature is refused first.
  EXPECT_TRUE(ledger.record(kFiles, 5));
  EXPECT_EQ(ledger.newest(kFiles), 1800000000);
  // kSignature without its first four characters is 84 characters ending in padding: 20 groups of
  // 3 plus 1 byte, which is 61 bytes. The ledger would report a rollback here, so this reason
  // shows the signature is checked first.
  EXPECT_EQ(accept_signed_document(trust, kFiles, kDocument, kSignature.substr(4)).reason,
            "the signature has 61 bytes, not 64");
  // A signature of the other role never reaches the ledger.
  EXPECT_FALSE(accept_signed_document(trust, "update.json", kDocument, kSignature).valid);
  // The file has CRLF line ends and a two-space indent. Only pc/files.json is a member, because
  // the refused update.json attempt wrote nothing.
  EXPECT_EQ(read_text_file(trust.ledger_file), "{\r\n  \"pc/files.json\": 1800000000\r\n}");
}

TEST(SignedDocument, AnUnusableLedgerCountsAsEmptyAndAnUnwritableOneIsLogged) {
  TempDir dir;
  const std::string role = "update.json";
  // Each unusable text counts as no time for the role; accepting the document then rewrites the
  // file, so its time reads back.
  for (const std::string& text : {std::string("not json"), std::string("[1]"),
                                  std::string(R"({"update.json": "late"})")}) {
    write_text_file(dir.file("ledger.json"), text);
    EXPECT_EQ(IssuedLedger(dir.file("ledger.json")).newest(role), 0) << text;
    EXPECT_TRUE(accept_signed_document({kKey, dir.file("ledger.json")}, role, kDocument, kUpdateSignature).valid);
    EXPECT_EQ(IssuedLedger(dir.file("ledger.json")).newest(role), 1700000000) << text;
  }

  test::LogCapture log;
  // The folder does not exist, so the ledger cannot be written, yet acceptance still passes and
  // the failure goes only to the log, naming the time, role and file.
  const DocumentTrust unwritable{kKey, dir.file("no/such/folder/ledger.json")};
  EXPECT_TRUE(accept_signed_document(unwritable, role, kDocument, kUpdateSignature).valid)
      << "the player is not stopped by a launcher folder that cannot be written";
  EXPECT_TRUE(log.has("signature: cannot keep issued=1700000000 of update.json in " + unwritable.ledger_file));
}

}  // namespace
}  // namespace zelvo::launcher
