/*
 * Signs the CDN's documents with Ed25519 through OpenSSL and makes the key pair they are signed
 * with. generate_signing_key writes a fresh pair as two new files, removing the private one again
 * if the public one cannot be written. sign_bytes loads the PEM private key, signs the role-bound
 * message from signed_message and runs the result through verify_signature before handing it out.
 * write_signed_file and sign_file build on sign_bytes, so a signature is always made before
 * anything is written.
 */
#include "tools/cdn_signing.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "app/os.hpp"
#include "app/paths.hpp"
#include "net/signature.hpp"

namespace zelvo::launcher {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Keys and signature files are small; anything larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;
constexpr std::size_t kMaxSignedFileBytes = std::size_t{1} << 30;

// Empty on failure, which callers use as their error test; a key whose raw public half is not
// exactly kEd25519PublicKeyBytes long is refused the same way.
std::string raw_public_key(EVP_PKEY* key) {
  std::string raw(kEd25519PublicKeyBytes, '\0');
  std::size_t size = raw.size();
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 ||
      size != kEd25519PublicKeyBytes)
    return {};
  return raw;
}

// Creates path (which must not exist) with mode and writes data to it.
bool write_new_file(const std::string& path, const std::string& data, mode_t mode,
                    std::string& error) {
  // O_EXCL makes an existing file an error, so a key is never overwritten here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    error = "cannot create " + path + ": " + last_os_error_text();
    return false;
  }
  // The mode given to open is narrowed by the umask; fchmod then sets it exactly, e.g. 0644 for
  // the public key even under a umask of 077.
  bool ok = ::fchmod(fd, mode) == 0;
  // write may take fewer bytes than asked, so it loops until all are written; a return of 0 or -1
  // ends the loop as a failure.
  for (std::size_t done = 0; ok && done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  // A half-written file is removed, so a failed call leaves no file at path.
  if (!ok) {
    error = "cannot write " + path + ": " + last_os_error_text();
    ::unlink(path.c_str());
  }
  return ok;
}

// Returns a null Key with error set on any failure. Reading is capped at kMaxKeyFileBytes, and a
// readable PEM key of any type other than Ed25519 is refused.
Key read_private_key(const std::string& key_file, std::string& error) {
  Key none(nullptr, &EVP_PKEY_free);
  std::string pem;
  if (read_file(key_file, pem, kMaxKeyFileBytes) != ReadResult::Ok) {
    error = "cannot read the private key " + key_file;
    return none;
  }
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
          &EVP_PKEY_free);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    error = key_file + " is not an Ed25519 private key in PEM form";
    return none;
  }
  return key;
}

}  // namespace

bool generate_signing_key(const std::string& dir, std::string& public_key, std::string& error) {
  const std::string private_path = join_path(dir, kPrivateKeyName);
  const std::string public_path = join_path(dir, kPublicKeyName);
  if (file_exists(private_path) || file_exists(public_path)) {
    error = "a key already exists in " + dir + "; it is never overwritten";
    return false;
  }
  // The result of create_directories is not checked; is_directory below decides whether the folder
  // is usable.
  create_directories(dir);
  if (!is_directory(dir)) {
    error = "cannot create the folder " + dir;
    return false;
  }

  Key key(nullptr, &EVP_PKEY_free);
  {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (context && EVP_PKEY_keygen_init(context.get()) == 1 &&
        EVP_PKEY_keygen(context.get(), &made) == 1)
      key.reset(made);
  }
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  // A failed keygen leaves key null and raw empty, so one check covers both.
  const std::string raw = key ? raw_public_key(key.get()) : std::string();
  if (raw.empty() || !bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    error = "cannot make an Ed25519 key";
    return false;
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  const std::string pem(data, static_cast<std::size_t>(size));

  const std::string encoded = encode_base64(raw);
  if (!write_new_file(private_path, pem, 0600, error)) return false;
  // Without its public half a private key is of no use, so it is removed and the folder is left as
  // it was.
  if (!write_new_file(public_path, encoded + "\n", 0644, error)) {
    ::unlink(private_path.c_str());
    return false;
  }
  public_key = encoded;
  return true;
}

bool sign_bytes(const std::string& key_file, const std::string& role, std::string_view bytes,
                std::string& signature, std::string& error) {
  // The role is checked before the key is read, so a bad role fails even with a missing key file.
  if (!is_document_role(role)) {
    error = "'" + role + "' is no document of the CDN (update.json, or TAG/files.json such as pc/files.json)";
    return false;
  }
  const Key key = read_private_key(key_file, error);
  if (!key) return false;
  // The signature covers the role as well as the bytes, so a signature made for one role does not
  // verify for another.
  const std::string message = signed_message(role, bytes);
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string raw(kEd25519SignatureBytes, '\0');
  std::size_t size = raw.size();
  // Ed25519 is signed in one pass, which is why no digest is passed to EVP_DigestSignInit.
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(raw.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      size != kEd25519SignatureBytes) {
    error = "cannot sign with " + key_file;
    return false;
  }
  // The launcher's own check, so a signature that would be refused is never published.
  const std::string encoded = encode_base64(raw);
  if (!verify_signature(role, bytes, encoded, encode_base64(raw_public_key(key.get()))).valid) {
    error = "the signature made with " + key_file + " does not verify";
    return false;
  }
  signature = encoded;
  return true;
}

bool write_signed_file(const std::string& path, const std::string& text, const std::string& role,
                       const std::string& key_file, std::string& error) {
  std::string signature;
  if (!sign_bytes(key_file, role, text, signature, error)) return false;
  // The document is replaced before its .sig; if the .sig write fails, the new document is already
  // in place.
  if (!write_file_atomically(path, text)) {
    error = "cannot write " + path;
    return false;
  }
  if (!write_file_atomically(path + ".sig", signature + "\n")) {
    error = "cannot write " + path + ".sig";
    return false;
  }
  return true;
}

std::string role_of_file_name(const std::string& path) {
  // With no '/' in path, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is the
  // name. "out/pc/files.json" gives "files.json" and so role "pc/files.json", whatever folder it
  // lies in.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name == kUpdateDocumentRole) return kUpdateDocumentRole;
  if (name == "files.json") return files_document_role("pc");
  return {};
}

bool sign_file(const std::string& path, const std::string& role, const std::string& key_file,
               bool& dated, std::string& error) {
  std::string bytes;
  // Signed documents may be up to kMaxSignedFileBytes (1 GiB), far more than a key file.
  switch (read_file(path, bytes, kMaxSignedFileBytes)) {
    case ReadResult::Ok:
      break;
    case ReadResult::TooLarge:
      error = path + " is larger than 1 GiB";
      return false;
    case ReadResult::Failed:
      error = "not a readable file: " + path;
      return false;
  }
  std::string signature;
  if (!sign_bytes(key_file, role, bytes, signature, error)) return false;
  if (!write_file_atomically(path + ".sig", signature + "\n")) {
    error = "cannot write " + path + ".sig";
    return false;
  }
  // dated is set only on success; document_issued finding an issued time sets it true.
  dated = document_issued(bytes).has_value();
  return true;
}

}  // namespace zelvo::launcher
