#pragma once

#include <string>
#include <string_view>

namespace zelvo::launcher {

// File names of a key pair made by keygen, inside its folder.
inline constexpr const char* kPrivateKeyName = "zelvo-signing.key";
inline constexpr const char* kPublicKeyName = "zelvo-signing.pub";

// Makes a new Ed25519 key pair in dir (created when missing): the private
// key as PEM (PKCS#8) readable by its owner only, the public key as one
// base64 line, which also goes to public_key. An existing key is never
// overwritten. False with a one-line English reason.
bool generate_signing_key(const std::string& dir, std::string& public_key, std::string& error);

// The base64 Ed25519 signature of bytes as the document role (see
// net/signature.hpp) by the private key in key_file, checked against the
// key's own public half before it is returned.
bool sign_bytes(const std::string& key_file, const std::string& role, std::string_view bytes,
                std::string& signature, std::string& error);

// Writes text to path and its signature as role to path + ".sig", each
// replaced atomically. False with a reason; on a signing failure nothing is
// written.
bool write_signed_file(const std::string& path, const std::string& text, const std::string& role,
                       const std::string& key_file, std::string& error);

// The role a file of this name is published as: "update.json" for
// update.json, "pc/files.json" for files.json (the desktop tag); "" for any
// other name, which needs its role named.
std::string role_of_file_name(const std::string& path);

// Writes path + ".sig" for the exact bytes of path as role; dated tells
// whether they are a JSON document with an "issued" time.
bool sign_file(const std::string& path, const std::string& role, const std::string& key_file,
               bool& dated, std::string& error);

}  // namespace zelvo::launcher
