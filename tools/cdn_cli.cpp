/*
 * Turns the operator's command line into one of six sub-commands (manifest, update, keygen, sign,
 * serve, demo-tree) and returns an exit code: 0 on success, 1 when the work fails, 2 on a usage
 * error. run_cdn_cli checks for help first and then dispatches on args[0]. Each run_ function
 * parses its own options with parse_args, validates them, and hands off to the document, signing,
 * server or demo-tree code, writing results to out and diagnostics to err. Documents pass through
 * emit_document, which prints them or writes them to --out, signed when --sign is given. Manifest
 * and update stamp an "issued" time only when they sign.
 */
#include "tools/cdn_cli.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "app/os.hpp"
#include "app/paths.hpp"
#include "net/signature.hpp"
#include "tools/cdn_documents.hpp"
#include "tools/cdn_signing.hpp"
#include "tools/cdn_server.hpp"
#include "tools/demo_tree.hpp"

namespace zelvo::launcher {

namespace {

// Printed whole for help; an option it lists works only if it also appears in the known or flag
// list passed to parse_args by that sub-command, since any other name is rejected as unknown.
constexpr const char* kUsage =
    R"(zelvo-cdn: operator tools for a Zelvo Launcher CDN

Usage:
  zelvo-cdn manifest GAME_DIR [--base-url URL] [--protect GLOB]... [--optional GLOB]...
                     [--include GLOB]... [--no-chunks] [--out FILE [--sign PRIVATE_KEY]]
      Print files.json for the game folder GAME_DIR (or write it to FILE).
      Temporary files (*.tmp-*), partial downloads (*.part, *.part.json) and
      client_config.json are left out unless --include names them. Files of
      4 MiB or more get a chunk index in GAME_DIR/.chunks/ (publish it with
      the files), so launchers fetch only the parts that changed;
      --no-chunks leaves the indexes out.
  zelvo-cdn update --tag TAG --version V --url URL [--into UPDATE_JSON]
                   [--notes NOTES_FILE] [--out FILE [--sign PRIVATE_KEY]] BUILD
      Print update.json with the entry for TAG describing the launcher build BUILD
      (its size too), merged into the existing document UPDATE_JSON when given.
      NOTES_FILE: what the build brings, UTF-8 plain text of at most 1000
      characters, shown to players before they update.
  zelvo-cdn keygen DIR
      Make an Ed25519 signing key pair in DIR and print the public key (base64).
  zelvo-cdn sign --key PRIVATE_KEY [--role ROLE] FILE
      Write FILE.sig, the signature of FILE's exact bytes as the document ROLE:
      update.json, or TAG/files.json (pc/files.json is the desktop manifest).
      Without --role it comes from the name: update.json or files.json (pc).
  zelvo-cdn serve ROOT [--port N] [--tls-dir DIR] [--rate KIB_PER_S]
      Serve the folder ROOT over HTTPS on 127.0.0.1 (port 0 picks a free one).
      --rate: all answers together at most that many KiB per second, as on a
      slow line (to watch a download's progress, pause and resume).
  zelvo-cdn demo-tree ROOT [--large MIB]
      Write a small demo CDN tree with the nodes cdn-ru and cdn-eu under ROOT.
      --large adds about MIB mebibytes of game data in large files.
  zelvo-cdn --help

With --sign the document gets an "issued" time and FILE.sig is written beside
FILE; publish both. A signature names the document it is for: one of
update.json never verifies as files.json. Keep the private key offline.

GLOB matches the whole path relative to GAME_DIR: '*' and '?' stay within one
folder, '**' crosses folders, '[...]' is a character set. Quote it for the shell.
)";

// Hashing progress is printed only when the folder's total reaches this size, 64 MiB; smaller
// folders hash silently.
constexpr std::int64_t kProgressFromBytes = 64LL * 1024 * 1024;

// An error in how the tool was called rather than in the work itself; usage_error turns it into
// exit code 2.
struct UsageError {
  std::string message;
};

// Positional arguments and options of one sub-command; every option takes a
// value, written "--name VALUE" or "--name=VALUE", except the flags, which
// take none.
struct ParsedArgs {
  // Non-option arguments in order; args[0], the command name, is skipped by parse_args and never
  // lands here.
  std::vector<std::string> positional;
  // Every value of each option in the order given, so repeatable options such as --protect
  // accumulate; a flag is stored as one empty string so that has() sees it.
  std::map<std::string, std::vector<std::string>> options;

  // The last value given wins, e.g. "--port 1 --port 2" yields "2"; an absent option also yields
  // the empty string, so callers pair this with has() to tell absent from empty.
  std::string single(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() || it->second.empty() ? std::string() : it->second.back();
  }
  bool has(const std::string& name) const { return options.count(name) != 0; }
};

// Scans args from index 1 and stops at the first error, possibly leaving out partly filled.
// Anything not starting with "--" is positional, so "-h" lands here. "--out x.json" and
// "--out=x.json" both store "x.json", while a trailing "--out" fails with "needs a value". Flags
// are checked before known options, so a name in both lists acts as a flag.
std::optional<UsageError> parse_args(const std::vector<std::string>& args,
                                     const std::vector<std::string>& known, ParsedArgs& out,
                                     const std::vector<std::string>& flags = {}) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      out.positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    bool is_flag = false;
    for (const auto& f : flags) is_flag = is_flag || f == name;
    if (is_flag) {
      if (value) return UsageError{"option --" + name + " takes no value"};
      out.options[name].push_back("");
      continue;
    }
    bool is_known = false;
    for (const auto& k : known) is_known = is_known || k == name;
    if (!is_known) return UsageError{"unknown option --" + name + " for " + args[0]};
    // A value taken from the next argument is taken as is, even if it starts with "--": "--out
    // --sign" stores "--sign" as the file.
    if (!value) {
      if (i + 1 >= args.size()) return UsageError{"option --" + name + " needs a value"};
      value = args[++i];
    }
    out.options[name].push_back(*value);
  }
  return std::nullopt;
}

// --sign writes the signature beside the document, so it needs --out.
std::optional<UsageError> check_output_options(const ParsedArgs& parsed) {
  // Catches an empty value such as "--out=", which single() alone cannot tell from an absent
  // option.
  if (parsed.has("out") && parsed.single("out").empty()) return UsageError{"--out needs a FILE"};
  if (parsed.has("sign") && parsed.single("sign").empty())
    return UsageError{"--sign needs a PRIVATE_KEY"};
  if (parsed.has("sign") && !parsed.has("out"))
    return UsageError{"--sign needs --out FILE (the signature goes to FILE.sig)"};
  return std::nullopt;
}

// Seconds since the Unix epoch by the system clock, used as the "issued" time of signed documents.
std::int64_t now_utc_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Exit code 2 marks misuse of the command line, kept apart from 1, which failure returns for work
// that failed.
int usage_error(std::ostream& err, const std::string& message) {
  err << "zelvo-cdn: " << message << " (see zelvo-cdn --help)\n";
  return 2;
}

int failure(std::ostream& err, const std::string& message) {
  err << "zelvo-cdn: " << message << "\n";
  return 1;
}

// The document to standard output, or to --out (signed with --sign as role).
int emit_document(const ParsedArgs& parsed, const std::string& text, const std::string& role,
                  std::ostream& out, std::ostream& err) {
  // Without --out the text goes to out unchanged; --sign cannot be set here, because
  // check_output_options already rejected --sign without --out.
  if (!parsed.has("out")) {
    out << text;
    return 0;
  }
  const std::string path = parsed.single("out");
  std::string error;
  if (parsed.has("sign")) {
    // The role goes into the signature so that it names which document it vouches for.
    if (!write_signed_file(path, text, role, parsed.single("sign"), error)) return failure(err, error);
    out << "written: " << path << "\nsignature: " << path << ".sig\n";
    return 0;
  }
  if (!write_file_atomically(path, text)) return failure(err, "cannot write " + path);
  out << "written: " << path << "\n";
  return 0;
}

// Progress only for folders big enough to keep the operator waiting, at
// most twice a second.
HashProgressFn progress_printer(std::ostream& err) {
  using Clock = std::chrono::steady_clock;
  // The time of the last print lives in a shared_ptr so every copy of the returned function, as
  // HashProgressFn may copy it, reads and updates the same time point.
  auto last = std::make_shared<Clock::time_point>(Clock::now());
  return [&err, last](const HashProgress& p) {
    if (p.bytes_total < kProgressFromBytes) return;
    const auto now = Clock::now();
    const bool done = p.files_done == p.files_total;
    // The first report (no files done) and the last (all files done) always print; reports in
    // between are dropped within 500 ms of the previous print.
    if (!done && p.files_done != 0 && now - *last < std::chrono::milliseconds(500)) return;
    *last = now;
    // Sizes are shown in whole MiB, rounded down: 100 MiB done of 300 MiB prints "100/300 MiB
    // (33%)".
    err << "hashing: " << p.files_done << "/" << p.files_total << " files, "
        << (p.bytes_done / (1024 * 1024)) << "/" << (p.bytes_total / (1024 * 1024)) << " MiB ("
        << (p.bytes_total > 0 ? p.bytes_done * 100 / p.bytes_total : 100) << "%)\n";
    // Flushed so each line shows at once even when err is buffered.
    err.flush();
  };
}

int run_manifest(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ParsedArgs parsed;
  // no-chunks is the only flag here; every other option takes a value.
  if (auto e = parse_args(args, {"base-url", "protect", "optional", "include", "out", "sign"}, parsed,
                          {"no-chunks"}))
    return usage_error(err, e->message);
  if (auto e = check_output_options(parsed)) return usage_error(err, e->message);
  if (parsed.positional.size() != 1) return usage_error(err, "manifest needs one GAME_DIR");
  ManifestOptions options;
  options.game_dir = parsed.positional[0];
  options.base_url = parsed.single("base-url");
  // Checked apart from single(), because an empty URL and a missing --base-url both give the empty
  // string.
  if (parsed.has("base-url") && options.base_url.empty())
    return usage_error(err, "--base-url needs a URL");
  // Each glob option may repeat; all of its values are passed on, or an empty list when it is
  // absent.
  options.protect = parsed.options["protect"];
  options.optional = parsed.options["optional"];
  options.include = parsed.options["include"];
  options.chunk_indexes = !parsed.has("no-chunks");
  // Only signed manifests are dated; an unsigned one carries no issued time.
  if (parsed.has("sign")) options.issued = now_utc_seconds();
  std::string text;
  std::string error;
  std::vector<std::string> left_out;
  std::vector<std::string> no_index;
  // build_manifest fills left_out and no_index; they are reported below as warnings and do not
  // change the exit code.
  if (!build_manifest(options, progress_printer(err), text, error, &left_out, &no_index)) {
    return failure(err, error);
  }
  for (const std::string& path : left_out) {
    err << "zelvo-cdn: left out " << path << " (list it with --include)\n";
  }
  for (const std::string& path : no_index) {
    err << "zelvo-cdn: no chunk index for " << path
        << " (it would exceed a thousandth of the file; launchers fetch it whole)\n";
  }
  // The manifest is always signed under the desktop role built for the tag "pc".
  return emit_document(parsed, text, files_document_role("pc"), out, err);
}

int run_update(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ParsedArgs parsed;
  if (auto e = parse_args(args, {"tag", "version", "url", "into", "notes", "out", "sign"}, parsed))
    return usage_error(err, e->message);
  if (auto e = check_output_options(parsed)) return usage_error(err, e->message);
  if (parsed.positional.size() != 1) return usage_error(err, "update needs one BUILD");
  // Only presence is checked here; an empty value such as "--tag=" gets past this and is left to
  // build_update.
  for (const char* required : {"tag", "version", "url"})
    if (!parsed.has(required)) return usage_error(err, std::string("update needs --") + required);
  UpdateOptions options;
  options.tag = parsed.single("tag");
  options.version = parsed.single("version");
  options.url = parsed.single("url");
  // An absent --into gives the empty string, meaning there is no existing document to merge into.
  options.into = parsed.single("into");
  if (parsed.has("notes") && parsed.single("notes").empty()) return usage_error(err, "--notes needs a FILE");
  options.notes = parsed.single("notes");
  options.file = parsed.positional[0];
  if (parsed.has("sign")) options.issued = now_utc_seconds();
  std::string text;
  std::string error;
  if (!build_update(options, text, error)) return failure(err, error);
  return emit_document(parsed, text, kUpdateDocumentRole, out, err);
}

int run_keygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ParsedArgs parsed;
  // With an empty known list, any option at all is rejected as unknown.
  if (auto e = parse_args(args, {}, parsed)) return usage_error(err, e->message);
  if (parsed.positional.size() != 1) return usage_error(err, "keygen needs one DIR");
  const std::string& dir = parsed.positional[0];
  std::string public_key;
  std::string error;
  if (!generate_signing_key(dir, public_key, error)) return failure(err, error);
  // Key paths go to err and the public key alone to out, so a script capturing out gets only the
  // key.
  err << "private key: " << join_path(dir, kPrivateKeyName)
      << " (keep it offline; whoever holds it can sign for your CDN)\n"
      << "public key:  " << join_path(dir, kPublicKeyName) << "\n";
  out << public_key << "\n";
  return 0;
}

int run_sign(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ParsedArgs parsed;
  if (auto e = parse_args(args, {"key", "role"}, parsed)) return usage_error(err, e->message);
  if (parsed.positional.size() != 1) return usage_error(err, "sign needs one FILE");
  // An empty single() covers both a missing --key and one given an empty value.
  if (parsed.single("key").empty()) return usage_error(err, "sign needs --key PRIVATE_KEY");
  const std::string& file = parsed.positional[0];
  // What the signature vouches for: a signature of one document never
  // verifies as another.
  const std::string role = parsed.has("role") ? parsed.single("role") : role_of_file_name(file);
  if (role.empty()) {
    return usage_error(err, "cannot tell which document " + file +
                                " is: name it with --role update.json or --role pc/files.json");
  }
  if (!is_document_role(role)) {
    return usage_error(err, "--role must be update.json or TAG/files.json, not '" + role + "'");
  }
  std::string error;
  bool dated = false;
  // sign_file sets dated to tell whether the document carries an "issued" time.
  if (!sign_file(file, role, parsed.single("key"), dated, error)) return failure(err, error);
  // Launchers count an undated document as the oldest possible one.
  if (!dated) {
    err << "zelvo-cdn: note: " << file
        << " has no \"issued\" time: a launcher that accepted a dated document refuses it as "
           "a rollback (zelvo-cdn manifest and update date what they sign)\n";
  }
  out << "signature: " << file << ".sig (as " << role << ")\n";
  return 0;
}

// A whole number in [low, high], digits only.
bool parse_count(const std::string& text, int low, int high, int& value) {
  // At most nine digits, so std::stoi cannot overflow an int; "+1" and "-1" fail the digit check,
  // and "65536" as a port fails the range check.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::stoi(text);
  return value >= low && value <= high;
}

int run_serve(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::function<void()>& serve_wait) {
  ParsedArgs parsed;
  if (auto e = parse_args(args, {"port", "tls-dir", "rate"}, parsed)) return usage_error(err, e->message);
  if (parsed.positional.size() != 1) return usage_error(err, "serve needs one ROOT");
  CdnServerOptions options;
  options.root = parsed.positional[0];
  // Port 0 is accepted and makes the server pick a free port.
  if (parsed.has("port") && !parse_count(parsed.single("port"), 0, 65535, options.port))
    return usage_error(err, "invalid port '" + parsed.single("port") + "'");
  options.tls_dir = parsed.has("tls-dir") ? parsed.single("tls-dir") : default_tls_dir();
  if (parsed.has("rate")) {
    int kib = 0;
    if (!parse_count(parsed.single("rate"), 1, 1024 * 1024, kib))
      return usage_error(err, "invalid rate '" + parsed.single("rate") + "' (KiB per second, 1 to 1048576)");
    // KiB become bytes per second: --rate 512 gives 524288.
    options.line_rate = static_cast<std::int64_t>(kib) * 1024;
  }

  CdnServer server;
  std::string error;
  // Server log lines go to err; std::endl flushes each one as it arrives.
  if (!server.start(options, [&err](const std::string& line) { err << line << std::endl; },
                    error))
    return failure(err, error);

  out << "ca file: " << server.ca_file() << "\n";
  std::vector<std::string> nodes;
  // The node list is only informative: a folder that cannot be read to the
  // end lists what was read, and the range-for's throwing increment is avoided.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(options.root, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // A node is any subfolder of ROOT that holds a "launcher" folder; an error while checking
    // counts as "not a node".
    if (std::filesystem::is_directory(it->path() / "launcher", type_ec))
      nodes.push_back(it->path().filename().string());
  }
  // Sorted because the directory iteration order is unspecified.
  std::sort(nodes.begin(), nodes.end());
  for (const auto& node : nodes) out << "node: " << server.base_url() << "/" << node << "\n";
  // Flushed so a caller watching out sees the URL before serve_wait blocks.
  out << "serving " << server.base_url() << std::endl;
  // The server runs until serve_wait returns; without a serve_wait it stops right after printing
  // its addresses.
  if (serve_wait) serve_wait();
  server.stop();
  return 0;
}

int run_demo_tree(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ParsedArgs parsed;
  if (auto e = parse_args(args, {"large"}, parsed)) return usage_error(err, e->message);
  if (parsed.positional.size() != 1) return usage_error(err, "demo-tree needs one ROOT");
  int large_mib = 0;
  // An explicit --large must be from 1 to 4096; leaving it out keeps large_mib at 0.
  if (parsed.has("large") && !parse_count(parsed.single("large"), 1, 4096, large_mib))
    return usage_error(err, "invalid size '" + parsed.single("large") + "' (MiB, 1 to 4096)");
  const std::string& root = parsed.positional[0];
  std::string error;
  if (!write_demo_tree(root, large_mib, error)) return failure(err, error);
  for (const auto& node : demo_tree_nodes()) out << "node folder: " << root << "/" << node << "\n";
  out << "try it: zelvo-cdn serve " << root << "\n";
  return 0;
}

}  // namespace

int run_cdn_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const std::function<void()>& serve_wait) {
  // The command is args[0], so an empty list has none to dispatch.
  if (args.empty()) return usage_error(err, "no command given");
  const std::string& command = args[0];
  // "--help" or "-h" anywhere, even after an unknown command or in a value's position, prints the
  // usage and returns 0 before anything else is checked.
  const bool help = command == "help" || std::any_of(args.begin(), args.end(), [](const auto& a) {
                      return a == "--help" || a == "-h";
                    });
  if (help) {
    out << kUsage;
    return 0;
  }
  if (command == "manifest") return run_manifest(args, out, err);
  if (command == "update") return run_update(args, out, err);
  if (command == "serve") return run_serve(args, out, err, serve_wait);
  if (command == "demo-tree") return run_demo_tree(args, out, err);
  if (command == "keygen") return run_keygen(args, out, err);
  if (command == "sign") return run_sign(args, out, err);
  return usage_error(err, "unknown command '" + command + "'");
}

}  // namespace zelvo::launcher
