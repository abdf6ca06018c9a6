/*
 * Tests the zelvo-cdn command-line tool in two ways: in-process through run_cdn_cli with captured
 * streams, and as the built executable started with posix_spawn. The run helper gathers the exit
 * code, standard output and standard error into a CliRun for each call. The fixture builds a
 * temporary folder that the cases use as both good and bad input: a small game tree, a folder
 * holding a dangling symlink, malformed, non-object and overly nested JSON, an empty server root
 * and a signing key. Tests check exit codes, exact one-line messages, which files must or must not
 * appear, and that signed documents pass the launcher's own signature check.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/manifest.hpp"
#include "net/curl_http_client.hpp"
#include "net/signature.hpp"
#include "net/update_info.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/temp_dir.hpp"
#include "tools/cdn_cli.hpp"
#include "tools/cdn_server.hpp"
#include "tools/cdn_signing.hpp"

// posix_spawn takes the environment to hand to the child explicitly, so the parent's environ is
// declared here and passed on unchanged.
extern char** environ;

namespace zelvo::launcher {
namespace {

using test::read_text_file;
using test::TempDir;
using test::write_text_file;

// The outcome of one in-process run: the value run_cdn_cli returned and everything it wrote to
// each stream.
struct CliRun {
  int code = 0;
  std::string out;
  std::string err;
};

// The last argument to run_cdn_cli is a callback that records a test failure if it is ever
// invoked. None of these in-process runs is meant to reach a started server, so a serve that gets
// that far fails the test instead of blocking it.
CliRun run(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  CliRun result;
  result.code = run_cdn_cli(args, out, err, [] { ADD_FAILURE() << "serve should not have started"; });
  result.out = out.str();
  result.err = err.str();
  return result;
}

class CdnCliTest : public ::testing::Test {
 protected:
  // Each fixture folder plays a part. The game folder holds one file. The broken folder mixes a
  // good file with a link to nothing, so walking it must fail. plain.txt sits where a folder is
  // expected. deep.json is far deeper than the tool accepts.
  void SetUp() override {
    write_text_file(dir.file("game/a.txt"), "a");
    write_text_file(dir.file("broken/ok.txt"), "ok");
    // The link target gone.txt is never written, so the symlink dangles.
    std::filesystem::create_symlink(dir.file("broken/gone.txt"), dir.file("broken/link.txt"));
    write_text_file(dir.file("plain.txt"), "a file, not a folder");
    write_text_file(dir.file("launcher.bin"), "build");
    write_text_file(dir.file("not-json.json"), "{\"pc\": ");
    write_text_file(dir.file("array.json"), "[1, 2]");
    // 80,000 levels: printing this back used to overflow the stack.
    write_text_file(dir.file("deep.json"), test::object_nested_to(80000, R"("pc": {})"));
    // This gives serve a valid root. A failing serve must not create root/cdn-ru/tls, which is
    // checked after the loop.
    std::filesystem::create_directories(dir.file("root/cdn-ru/launcher"));
    std::string key;
    std::string error;
    // This writes keys/zelvo-signing.key and keys/zelvo-signing.pub. Later cases sign with this
    // key, and the signing test uses it as a second key that must not verify.
    ASSERT_TRUE(generate_signing_key(dir.file("keys"), key, error)) << error;
  }

  TempDir dir;
};

// Every bad command line must exit nonzero, print nothing on standard output, and print exactly
// one line on standard error that starts with the tool's name.
TEST_F(CdnCliTest, BadInputFailsWithOneLineAndNoOutput) {
  // Holds a port so that serve meets an occupied one.
  CdnServer holder;
  std::string error;
  // Port 0 lets the system pick a free port. holder.port() then reports the port actually bound,
  // and serve is later asked to take that busy port.
  ASSERT_TRUE(holder.start({dir.file("root"), 0, dir.file("tls")}, {}, error)) << error;
  const std::string busy_port = std::to_string(holder.port());

  const std::string game = dir.file("game");
  const std::string bin = dir.file("launcher.bin");
  // The cases cover a missing subcommand or argument, paths of the wrong kind, malformed globs and
  // URLs, and values given to flags that take none. They also cover bad versions, out-of-range
  // ports and sizes, a TLS folder inside the served root, a --sign key that is not a key, and
  // --sign without --out.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"publish"},
      {"manifest"},
      {"manifest", dir.file("missing")},
      {"manifest", dir.file("plain.txt")},
      {"manifest", dir.file("broken")},
      {"manifest", game, "--protect", "[abc"},
      {"manifest", game, "--optional", "cleo\\"},
      {"manifest", game, "--protect"},
      {"manifest", game, "--base-url", "ftp://cdn.example.org/files"},
      {"manifest", game, "--verbose", "yes"},
      {"manifest", game, "--no-chunks=yes"},
      {"update", "--tag", "pc", "--version", "0.48", "--url", "/u.exe"},
      {"update", "--version", "0.48", "--url", "/u.exe", bin},
      {"update", "--tag", "pc", "--version", "0.48b", "--url", "/u.exe", bin},
      {"update", "--tag", "pc", "--version", "1..2", "--url", "/u.exe", bin},
      {"update", "--tag", "pc", "--version", "", "--url", "/u.exe", bin},
      {"update", "--tag", "pc", "--version", "0.48", "--url", "/u.exe", dir.file("missing.bin")},
      {"update", "--tag", "pc", "--version", "0.48", "--url", "/u.exe", game},
      {"update", "--tag", "pc", "--version", "0.48", "--url", "/u.exe", "--into",
       dir.file("not-json.json"), bin},
      {"update", "--tag", "pc", "--version", "0.48", "--url", "/u.exe", "--into",
       dir.file("array.json"), bin},
      {"update", "--tag", "pc", "--version", "0.48", "--url", "/u.exe", "--into",
       dir.file("missing.json"), bin},
      {"update", "--tag", "pc", "--version", "0.48", "--url", "/u.exe", "--into",
       dir.file("deep.json"), bin},
      {"update", "--tag", "pc", "--version", "0.48", "--url", "/u.exe", "--notes",
       dir.file("missing-notes.txt"), bin},
      {"update", "--tag", "pc", "--version", "0.48", "--url", "/u.exe", "--notes=", bin},
      {"serve", dir.file("missing"), "--tls-dir", dir.file("tls")},
      {"serve", dir.file("root"), "--port", busy_port, "--tls-dir", dir.file("tls")},
      {"serve", dir.file("root"), "--port", "80000", "--tls-dir", dir.file("tls")},
      {"serve", dir.file("root"), "--port", "http", "--tls-dir", dir.file("tls")},
      {"serve", dir.file("root"), "--port", "0", "--tls-dir", dir.file("root/cdn-ru/tls")},
      {"serve", dir.file("root"), "--rate", "0", "--tls-dir", dir.file("tls")},
      {"serve", dir.file("root"), "--rate", "fast", "--tls-dir", dir.file("tls")},
      {"demo-tree", dir.file("plain.txt")},
      {"demo-tree"},
      {"demo-tree", dir.file("tree"), "--large", "-5"},
      {"demo-tree", dir.file("tree"), "--large", "99999"},
      {"keygen"},
      {"keygen", dir.file("plain.txt")},
      {"sign", bin},
      {"sign", "--key", dir.file("missing.key"), bin},
      {"sign", "--key", bin, bin},
      {"sign", "--key", dir.file("keys/zelvo-signing.key"), dir.file("missing.bin")},
      {"manifest", game, "--sign", dir.file("keys/zelvo-signing.key")},
      {"manifest", game, "--out", dir.file("files.json"), "--sign", bin},
      {"manifest", game, "--out", dir.file("no/such/folder/files.json")},
      {"update", "--tag", "pc", "--version", "0.48", "--url", "/u.exe", "--sign",
       dir.file("keys/zelvo-signing.key"), bin},
  };
  // shown joins the arguments so a failing expectation names the case that produced it.
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    const CliRun r = run(args);
    EXPECT_NE(r.code, 0) << shown;
    EXPECT_EQ(r.out, "") << shown;
    ASSERT_FALSE(r.err.empty()) << shown;
    // The first newline must be the last character, which means one line ending in a newline. For
    // example, "zelvo-cdn: x\n" has size 13 and its newline at index 12.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << shown << "-> " << r.err;
    // rfind with start position 0 matches only at the beginning, so this is a starts-with test.
    EXPECT_EQ(r.err.rfind("zelvo-cdn: ", 0), 0u) << shown << "-> " << r.err;
  }
  // No failing case may leave output behind: no TLS folder under the root, no manifest written by
  // --out, and no signature beside the build.
  EXPECT_FALSE(std::filesystem::exists(dir.file("root/cdn-ru/tls")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("files.json")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("launcher.bin.sig")));
  // The nested document is refused at a depth of 64 with this exact message, not parsed and echoed
  // back.
  EXPECT_EQ(run({"update", "--tag", "pc", "--version", "0.48", "--url", "/u.exe", "--into",
                 dir.file("deep.json"), bin})
                .err,
            "zelvo-cdn: refusing " + dir.file("deep.json") + ": nested deeper than 64 levels\n");
}

// Options are accepted both as "--name=value" and as two words, and before or after the game
// folder. The *.txt protect glob marks the only file, a.txt, as protected.
TEST_F(CdnCliTest, ManifestAcceptsOptionsInBothSpellings) {
  const CliRun r = run({"manifest", "--base-url=https://cdn.example.org/pc/files", dir.file("game"),
                        "--no-chunks", "--protect", "*.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const FileManifest manifest = FileManifest::parse(r.out);
  EXPECT_EQ(manifest.base_url, "https://cdn.example.org/pc/files");
  ASSERT_EQ(manifest.files.size(), 1u);
  EXPECT_TRUE(manifest.files[0].is_protected);
}

// The operator's steps: a key once, then documents signed on every publish;
// the launcher's own check accepts what the tool signs.
TEST_F(CdnCliTest, SignedDocumentsVerifyAgainstThePrintedKey) {
  // keygen prints the public key followed by exactly one newline. Cutting off the last character
  // gives the key text that the .pub file must also hold.
  const CliRun keygen = run({"keygen", dir.file("new-keys")});
  ASSERT_EQ(keygen.code, 0) << keygen.err;
  const std::string key = keygen.out.substr(0, keygen.out.size() - 1);
  EXPECT_EQ(keygen.out, key + "\n");
  EXPECT_TRUE(is_public_key_text(key));
  EXPECT_EQ(read_text_file(dir.file("new-keys/zelvo-signing.pub")), key + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("new-keys/zelvo-signing.key").c_str(), &st), 0);
  // Only the owner's read and write bits may be set on the private key, mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the private key is its owner's alone";
  EXPECT_NE(keygen.err.find("keep it offline"), std::string::npos);

  // Running keygen again into the same folder fails with code 1 and leaves the existing key pair
  // as it was.
  const CliRun again = run({"keygen", dir.file("new-keys")});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(read_text_file(dir.file("new-keys/zelvo-signing.pub")), key + "\n") << "never overwritten";

  const std::string private_key = dir.file("new-keys/zelvo-signing.key");
  const std::string files = dir.file("cdn/files.json");
  const std::string update = dir.file("cdn/update.json");
  std::filesystem::create_directories(dir.file("cdn"));
  // With --out and --sign, the manifest writes both the document and a .sig beside it, and reports
  // each on its own line.
  const CliRun manifest =
      run({"manifest", dir.file("game"), "--out", files, "--sign", private_key});
  ASSERT_EQ(manifest.code, 0) << manifest.err;
  EXPECT_EQ(manifest.out, "written: " + files + "\nsignature: " + files + ".sig\n");
  // The old document holds a pc entry and an issued value of 5. The merge adds a linux entry,
  // keeps pc, and writes a fresh issued value, which the loop below checks against the clock.
  write_text_file(dir.file("cdn/old-update.json"), R"({"pc": {"version": "0.1", "url": "/a"}, "issued": 5})");
  ASSERT_EQ(run({"update", "--tag", "linux", "--version", "0.48", "--url", "/l", "--into",
                 dir.file("cdn/old-update.json"), "--out", update, "--sign", private_key,
                 dir.file("launcher.bin")})
                .code,
            0);
  // Each document is checked under the role it was signed as. The signed text also puts the issued
  // key first, so the text starts with the brace, a newline and "issued".
  for (const auto& [path, role] : {std::pair{files, "pc/files.json"}, std::pair{update, "update.json"}}) {
    SCOPED_TRACE(path);
    const std::string text = read_text_file(path);
    EXPECT_TRUE(verify_signature(role, text, read_text_file(path + ".sig"), key).valid);
    EXPECT_EQ(text.rfind("{\n  \"issued\": ", 0), 0u) << "issued comes first: " << text;
    const std::optional<std::int64_t> issued = document_issued(text);
    ASSERT_TRUE(issued.has_value());
    // The issued value must be within 60 seconds of now, which tolerates a slow run.
    EXPECT_NEAR(static_cast<double>(*issued), static_cast<double>(std::time(nullptr)), 60.0);
  }
  EXPECT_EQ(FileManifest::parse(read_text_file(files)).files.size(), 1u);
  UpdateInfo info;
  EXPECT_TRUE(parse_update_info(read_text_file(update), "pc", info)) << "other entries are kept";
  EXPECT_TRUE(parse_update_info(read_text_file(update), "linux", info));

  // Any file: the signature of its exact bytes as the document its name, or
  // --role, says it is; never as the other one.
  const CliRun unnamed = run({"sign", "--key", private_key, dir.file("launcher.bin")});
  // A file whose name matches neither document gets exit code 2 and a note that its role cannot be
  // told. Naming servers.json as the role is refused with the same code.
  EXPECT_EQ(unnamed.code, 2);
  EXPECT_NE(unnamed.err.find("cannot tell which document"), std::string::npos) << unnamed.err;
  EXPECT_EQ(run({"sign", "--key", private_key, "--role", "servers.json", dir.file("launcher.bin")}).code, 2);
  // With an explicit role, an undated file is still signed over its exact bytes, but standard
  // error warns that it has no issued time.
  const CliRun sign = run({"sign", "--key", private_key, "--role", "update.json", dir.file("launcher.bin")});
  ASSERT_EQ(sign.code, 0) << sign.err;
  EXPECT_EQ(sign.out, "signature: " + dir.file("launcher.bin") + ".sig (as update.json)\n");
  EXPECT_NE(sign.err.find("has no \"issued\" time"), std::string::npos) << sign.err;
  // Here the role comes from the file name: files.json is signed as pc/files.json.
  const CliRun resign = run({"sign", "--key", private_key, files});
  ASSERT_EQ(resign.code, 0) << resign.err;
  EXPECT_EQ(resign.out, "signature: " + files + ".sig (as pc/files.json)\n");
  EXPECT_EQ(resign.err, "") << "a dated document needs no note";
  EXPECT_TRUE(verify_signature("pc/files.json", read_text_file(files), read_text_file(files + ".sig"), key).valid);
  // The signature covers the role as well as the bytes, so the same text and key fail under the
  // other role.
  EXPECT_FALSE(verify_signature("update.json", read_text_file(files), read_text_file(files + ".sig"), key).valid);
  const std::string build_sig = read_text_file(dir.file("launcher.bin.sig"));
  EXPECT_TRUE(verify_signature("update.json", "build", build_sig, key).valid);
  EXPECT_FALSE(verify_signature("pc/files.json", "build", build_sig, key).valid);
  // The fixture's key in keys/ is a different pair, so it rejects a signature made with the new
  // key.
  EXPECT_FALSE(verify_signature("update.json", "build", build_sig, read_text_file(dir.file("keys/zelvo-signing.pub")))
                   .valid);

  // Without --sign the document is the same as ever: no "issued", no .sig.
  const CliRun plain = run({"manifest", dir.file("game"), "--out", dir.file("cdn/plain.json")});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_FALSE(document_issued(read_text_file(dir.file("cdn/plain.json"))).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.file("cdn/plain.json.sig")));
  // Writing to a file with --out produces the same text the command prints to standard output
  // without it.
  EXPECT_EQ(read_text_file(dir.file("cdn/plain.json")), run({"manifest", dir.file("game")}).out);
}

// A client_config.json at the top of the game folder is left out of the manifest and named in one
// line on standard error. Listing it with --include adds it, for two files, and silences the note.
TEST_F(CdnCliTest, ManifestNamesWhatItLeftOutAndIncludeListsIt) {
  write_text_file(dir.file("game/client_config.json"), "{}");
  const CliRun plain = run({"manifest", dir.file("game")});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.err, "zelvo-cdn: left out client_config.json (list it with --include)\n");
  EXPECT_EQ(FileManifest::parse(plain.out).files.size(), 1u);

  const CliRun included = run({"manifest", dir.file("game"), "--include=client_config.json"});
  ASSERT_EQ(included.code, 0) << included.err;
  EXPECT_EQ(included.err, "");
  EXPECT_EQ(FileManifest::parse(included.out).files.size(), 2u);
}

// --help, alone or after a subcommand, exits 0 and prints usage to standard output only.
TEST_F(CdnCliTest, HelpGoesToStandardOutput) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"serve", "--help"}}) {
    const CliRun r = run(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("zelvo-cdn manifest GAME_DIR"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

// The real executable: serve announces its address on standard output and
// ends cleanly on SIGTERM.
TEST_F(CdnCliTest, ExecutableServesUntilTerminated) {
  // The spawned server serves this file, and the client fetches it below.
  write_text_file(dir.file("root/cdn-ru/launcher/ping.txt"), "ok\n");
  // The child's standard output goes into this pipe so its announcements can be read here. Its
  // standard error goes to /dev/null.
  int out_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  // The child closes its copy of the read end, so the parent alone holds it.
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string root = dir.file("root");
  const std::string tls = dir.file("tls");
  // ZELVO_CDN_EXE is the executable's path, used both as argv[0] and as the program to start.
  std::vector<std::string> args = {ZELVO_CDN_EXE, "serve", root, "--port", "0", "--tls-dir", tls};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, ZELVO_CDN_EXE, &actions, nullptr, argv.data(), environ), 0);
  // The parent closes its write end next. Once the child closes its output, read then returns 0
  // instead of blocking.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);

  std::string out;
  char buffer[256];
  // Reading continues until "serving " has appeared and the text ends in a newline. A read of 0 or
  // less means the output closed or failed, and the assertion below then reports what arrived.
  while (out.find("serving ") == std::string::npos || out.back() != '\n') {
    const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  const auto at = out.find("serving ");
  ASSERT_NE(at, std::string::npos) << out;
  // The base URL is the rest of the line after "serving ", which is 8 characters long.
  const std::string base = out.substr(at + 8, out.find('\n', at) - at - 8);
  EXPECT_NE(out.find("ca file: " + tls + "/ca.pem\n"), std::string::npos) << out;
  EXPECT_NE(out.find("node: " + base + "/cdn-ru\n"), std::string::npos) << out;

  {
    // Gone before the signal, so no idle connection delays the stop.
    CurlHttpClient client(tls + "/ca.pem");
    std::string body;
    EXPECT_TRUE(client.get(base + "/cdn-ru/launcher/ping.txt", body, 60)) << client.last_error();
    EXPECT_EQ(body, "ok\n");
  }

  ::kill(pid, SIGTERM);
  int status = 0;
  // waitpid reaps the child. A clean stop means a normal exit with status 0, not death by the
  // signal.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace zelvo::launcher
