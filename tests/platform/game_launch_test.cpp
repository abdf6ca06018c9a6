/*
 * Tests LinuxPlatform::launch_game by pointing ZELVO_GAME_RUNNER at a shell script that stands in
 * for the runner. The script records its arguments, the four ZELVO_* variables, its working folder
 * and its session id in record.* files in the temporary folder, and writes record.done last.
 * runner_record waits for record.done, parses the other files, then deletes record.done so a later
 * launch in the same test can be waited on. Each test builds a LinuxPlatform on a game folder and
 * checks the error text, the log lines, z/launcher_connect.json and whether the runner ran at all.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux_platform.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using test::LogCapture;
using test::path_exists;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

// Returns the piece before each NUL and drops any text after the last one: "a\0b\0" gives {"a",
// "b"}, "\0" gives {""}, and "" gives {}. The runner ends every value with \000, so an empty value
// still becomes its own piece.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

// Keeps an environment variable's value across a test.
class SavedEnv {
 public:
  // An unset variable leaves value_ empty, so the destructor can tell "unset" from "set to an
  // empty string".
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedEnv() {
    // Puts back the saved value, or removes a variable the test created.
    if (value_) ::setenv(name_, value_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept; every caller here passes a string literal.
  const char* name_;
  std::optional<std::string> value_;
};

// What the fake runner saw: its arguments, the four variables, its working
// folder, and whether it leads its own session.
struct RunnerRecord {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string cwd;
  // True when the runner's pid equals its session id, meaning it was started in a new session.
  bool session_leader = false;
};

// A game folder with gta_sa.exe (a name in Cyrillic with a space, so paths
// must reach the runner untouched) and a fake runner script.
class GameLaunchTest : public ::testing::Test {
 protected:
  // gta_sa.exe only has to exist as a file, because the runner script never executes it. SetUp
  // then makes every test use the recording script unless the test sets ZELVO_GAME_RUNNER again.
  void SetUp() override {
    game_ = dir_.file("Игры Zelvo");
    exe_ = game_ + "/gta_sa.exe";
    write_text_file(exe_, "MZ");
    runner_ = write_runner("runner");
    ::setenv("ZELVO_GAME_RUNNER", runner_.c_str(), 1);
  }

  // Only shell built-ins and absolute paths: PATH is replaced in one test.
  std::string write_runner(const std::string& name) {
    // Every launch in the fixture writes to the same record.* files, so each new run overwrites
    // the previous record.
    const std::string path = dir_.file(name);
    const std::string rec = dir_.file("record");
    // Fields of /proc/$$/stat are pid, name, state, parent, group and session, so sid takes the
    // sixth. record.done is written last, so once it exists the other files are complete.
    write_text_file(path,
                    "#!/bin/sh\n"
                    "printf '%s\\000' \"$@\" > '" + rec + ".args'\n"
                    "printf '%s\\000' \"$ZELVO_NICKNAME\" \"$ZELVO_SERVER_IP\" \"$ZELVO_SERVER_PORT\""
                    " \"$ZELVO_SERVER_NAME\" > '" + rec + ".env'\n"
                    "pwd > '" + rec + ".cwd'\n"
                    "read -r a b c d e sid rest < /proc/$$/stat\n"
                    "echo \"$$ $sid\" > '" + rec + ".sid'\n"
                    "echo done > '" + rec + ".done'\n");
    ::chmod(path.c_str(), 0755);
    // Mode 0755 is set before the path is returned, so the file can be executed as soon as it is
    // used.
    return path;
  }

  // Waits for the detached runner to finish, then reads its record.
  RunnerRecord runner_record() {
    // A second launch in a loop is told apart from the first only because the previous call
    // deleted record.done.
    const std::string rec = dir_.file("record");
    test::wait_until([&rec] { return path_exists(rec + ".done"); });
    RunnerRecord record;
    record.args = split_nul(read_text_file(rec + ".args"));
    record.env = split_nul(read_text_file(rec + ".env"));
    record.cwd = read_text_file(rec + ".cwd");
    // Drops the newline that pwd adds.
    if (!record.cwd.empty()) record.cwd.pop_back();
    // .sid holds "pid sid\n". For "4242 4242\n" the text before the space plus "\n" equals the
    // rest, which means a session leader. For "4242 4100\n" it does not.
    const std::string sid = read_text_file(rec + ".sid");
    const std::size_t space = sid.find(' ');
    record.session_leader = space != std::string::npos &&
                            sid.substr(0, space) + "\n" == sid.substr(space + 1);
    ::unlink((rec + ".done").c_str());
    return record;
  }

  // record.args is the first file the script writes, so if it is absent the runner never started.
  bool runner_started() { return path_exists(dir_.file("record.args")); }

  // These members are declared before dir_, so they outlive it and restore each variable after the
  // test, including the value SetUp sets.
  SavedEnv saved_runner_{"ZELVO_GAME_RUNNER"};
  SavedEnv saved_path_{"PATH"};
  SavedEnv saved_nick_{"ZELVO_NICKNAME"};
  TempDir dir_;
  std::string game_;
  std::string exe_;
  std::string runner_;
};

// Sets only name, address and port; every other ServerEntry field keeps its default.
ServerEntry server(const std::string& name, const std::string& address, int port) {
  ServerEntry entry;
  entry.name = name;
  entry.address = address;
  entry.port = port;
  return entry;
}

TEST_F(GameLaunchTest, StartsTheRunnerWithTheGameAndWritesTheConnectionFile) {
  ::setenv("ZELVO_GAME_RUNNER", (" " + runner_ + "  --wine-flag\t").c_str(), 1);
  LinuxPlatform platform(game_, dir_.file("ZelvoLauncher"));
  LogCapture log;
  // A value that success must leave as it is.
  std::string error = "untouched";

  ASSERT_TRUE(platform.launch_game("Павел_Зорин", server("Зелво #1", "127.0.113.7", 7777), &error));
  EXPECT_EQ(error, "untouched");

  const RunnerRecord record = runner_record();
  // The runner receives the game path, then -n, -h and -p, each followed by its value as a
  // separate argument.
  EXPECT_EQ(record.args, (std::vector<std::string>{"--wine-flag", exe_, "-n", "Павел_Зорин", "-h",
                                                   "127.0.113.7", "-p", "7777"}));
  EXPECT_EQ(record.env,
            (std::vector<std::string>{"Павел_Зорин", "127.0.113.7", "7777", "Зелво #1"}));
  EXPECT_EQ(record.cwd, game_);
  // If the runner did not lead its own session, the game would end when the launcher's session
  // ends.
  EXPECT_TRUE(record.session_leader) << "the game must not end with the launcher's session";

  // The JSON uses CRLF line ends, lists its keys in alphabetical order and writes the port as a
  // number.
  EXPECT_EQ(read_text_file(game_ + "/z/launcher_connect.json"),
            "{\r\n  \"ip\": \"127.0.113.7\",\r\n  \"nickname\": \"Павел_Зорин\",\r\n"
            "  \"port\": 7777,\r\n  \"server_name\": \"Зелво #1\"\r\n}");
  EXPECT_TRUE(log.has("launch: game_dir=" + game_ + " exe=" + exe_ +
                      " server=127.0.113.7:7777 nick=Павел_Зорин"));
  EXPECT_TRUE(log.contains("launch: started pid="));
}

TEST_F(GameLaunchTest, GameGetsOnlyStandardDescriptorsAndItsOwnEnvironment) {
  // Descriptors a library opened without close-on-exec, as libcurl's
  // wake-up pair: the spawn itself must keep them from the game.
  const int leaked_file = ::open(dir_.file("launcher.log").c_str(), O_WRONLY | O_CREAT, 0644);
  // Starts at -1 so the array holds no real descriptor until socketpair fills it.
  int leaked_pair[2] = {-1, -1};
  ASSERT_GE(leaked_file, 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, leaked_pair), 0);
  // The fd probe receives this report path as its first argument, ahead of the game path and
  // flags.
  const std::string report = dir_.file("fds");
  ::setenv("ZELVO_GAME_RUNNER", (std::string(ZELVO_FD_PROBE) + " " + report).c_str(), 1);
  ::setenv("ZELVO_NICKNAME", "before", 1);
  LinuxPlatform platform(game_, dir_.file("ZelvoLauncher"));

  ASSERT_TRUE(platform.launch_game("Nick", server("s", "127.0.113.7", 7777), nullptr));
  ASSERT_TRUE(test::wait_until([&report] { return path_exists(report); }));
  std::vector<std::string> numbers;
  const std::string fds = read_text_file(report);
  // Each report line is "number target", so the text before the first space is the descriptor
  // number.
  for (std::size_t start = 0, end; (end = fds.find('\n', start)) != std::string::npos; start = end + 1) {
    numbers.push_back(fds.substr(start, fds.find(' ', start) - start));
  }
  // The file and the socket pair opened above must not reach the probe, only stdin, stdout and
  // stderr.
  EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2"})) << fds;
  // The ZELVO_* values go only into the child's environment; the launcher's own variables are left
  // unchanged.
  EXPECT_STREQ(std::getenv("ZELVO_NICKNAME"), "before") << "the launcher's environment is not touched";
  EXPECT_EQ(std::getenv("ZELVO_SERVER_IP"), nullptr);
  ::close(leaked_file);
  ::close(leaked_pair[0]);
  ::close(leaked_pair[1]);
}

TEST_F(GameLaunchTest, NulInsideAValueMakesTheServerUnusable) {
  using namespace std::string_literals;
  // The values are built with the s literal, so each NUL stays inside the std::string instead of
  // ending it.
  const struct {
    std::string nickname;
    ServerEntry server;
    std::string expected;
  } cases[] = {
      {"Nick", server("s", "127.0.113.7\0evil.example"s, 7777), "server address holds a NUL character"},
      {"Nick", server("Зелво\0 #1"s, "127.0.113.7", 7777), "server name holds a NUL character"},
      {"Ni\0ck"s, server("s", "127.0.113.7", 7777), "nickname holds a NUL character"},
  };
  LinuxPlatform platform(game_, dir_.file("ZelvoLauncher"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    LogCapture log;
    std::string error;
    EXPECT_FALSE(platform.launch_game(c.nickname, c.server, &error));
    EXPECT_EQ(error, c.expected);
    EXPECT_TRUE(log.has("launch fail: " + c.expected));
  }
  // The NUL check runs before the connection file is written or the runner is started.
  EXPECT_FALSE(path_exists(game_ + "/z/launcher_connect.json"));
  EXPECT_FALSE(runner_started());
}

TEST_F(GameLaunchTest, NicknameAndAddressReachTheGameAsSingleArguments) {
  LinuxPlatform platform(game_, dir_.file("ZelvoLauncher"));
  const struct {
    std::string nickname;
    std::string address;
  } cases[] = {
      {"\"; touch pwned; $(id) `id` -h evil", "127.0.113.7"},
      {"Nick With Spaces", "127.0.113.7 -p 1 -n admin"},
      {"-p", "'quoted'|&>*?"},
      {"", ""},
  };
  // The cases are shell syntax, embedded spaces and flags, a nickname that looks like a flag, and
  // empty strings. Each value must land in its own slot; any shell splitting would shift or add
  // arguments.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nickname);
    ASSERT_TRUE(platform.launch_game(c.nickname, server("s", c.address, 7777), nullptr));
    const RunnerRecord record = runner_record();
    EXPECT_EQ(record.args,
              (std::vector<std::string>{exe_, "-n", c.nickname, "-h", c.address, "-p", "7777"}));
  }
  // The touch inside the first nickname never ran.
  EXPECT_FALSE(path_exists(game_ + "/pwned"));
}

TEST_F(GameLaunchTest, WineFromPathIsTheDefaultRunner) {
  ::unsetenv("ZELVO_GAME_RUNNER");
  ::mkdir(dir_.file("bin").c_str(), 0755);
  // The recording script becomes the only program named wine on PATH. The script uses only
  // built-ins and absolute paths, so it still works with PATH replaced.
  ASSERT_EQ(::rename(runner_.c_str(), dir_.file("bin/wine").c_str()), 0);
  ::setenv("PATH", dir_.file("bin").c_str(), 1);
  LinuxPlatform platform(game_, dir_.file("ZelvoLauncher"));

  // A port of -1 is passed to the game as the text "-1".
  ASSERT_TRUE(platform.launch_game("Nick", server("s", "127.51.100.1", -1), nullptr));
  EXPECT_EQ(runner_record().args,
            (std::vector<std::string>{exe_, "-n", "Nick", "-h", "127.51.100.1", "-p", "-1"}));
}

TEST_F(GameLaunchTest, MissingGameExecutableFailsBeforeWritingAnything) {
  ::unlink(exe_.c_str());
  LinuxPlatform platform(game_, dir_.file("ZelvoLauncher"));
  const std::string expected =
      "gta_sa.exe not found at " + exe_ + " (wait for file download to finish or reinstall the game)";
  ::unsetenv("ZELVO_NICKNAME");

  // The first round runs with the file removed, the second with a folder at the same path. Both
  // give the same message.
  for (bool as_folder : {false, true}) {
    SCOPED_TRACE(as_folder ? "gta_sa.exe is a folder" : "gta_sa.exe is missing");
    if (as_folder) ::mkdir(exe_.c_str(), 0755);
    LogCapture log;
    std::string error;
    EXPECT_FALSE(platform.launch_game("Nick", server("s", "127.0.113.7", 7777), &error));
    EXPECT_EQ(error, expected);
    EXPECT_TRUE(log.has("launch fail: " + expected));
    // A null error pointer still logs and fails.
    EXPECT_FALSE(platform.launch_game("Nick", server("s", "127.0.113.7", 7777), nullptr));
  }
  // Nothing under z is created, no variable is set and no runner starts, so the check comes before
  // every write.
  EXPECT_FALSE(path_exists(game_ + "/z"));
  EXPECT_EQ(std::getenv("ZELVO_NICKNAME"), nullptr);
  EXPECT_FALSE(runner_started());
}

TEST_F(GameLaunchTest, UnwritableConnectionFileFailsBeforeTheGameStarts) {
  // Failures root cannot bypass: a folder in the file's place, a file in the folder's.
  const struct {
    const char* name;
    void (*prepare)(const std::string& game);
  } cases[] = {
      {"file in place of z", [](const std::string& game) { write_text_file(game + "/z", "x"); }},
  };
  ::unsetenv("ZELVO_NICKNAME");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own game folder, so the fixture's folder stays untouched.
    TempDir other;
    const std::string game = other.path();
    write_text_file(game + "/gta_sa.exe", "MZ");
    // A plain file named z blocks creating the folder that would hold the connection file.
    c.prepare(game);
    LinuxPlatform platform(game, dir_.file("ZelvoLauncher"));
    std::string error;
    EXPECT_FALSE(platform.launch_game("Nick", server("s", "127.0.113.7", 7777), &error));
    EXPECT_EQ(error, "cannot write " + game +
                         "/z/launcher_connect.json (check folder permissions and free disk space)");
  }
  // The failed write happens before the variables are set, so ZELVO_NICKNAME stays unset.
  EXPECT_EQ(std::getenv("ZELVO_NICKNAME"), nullptr) << "the environment is set only after the file";
  EXPECT_FALSE(runner_started());
}

// Whatever sits where the connection file belongs is replaced by it; nothing
// outside the game folder is written and no open waits on a FIFO.
TEST_F(GameLaunchTest, ConnectionFileReplacesWhateverIsInItsPlace) {
  // A file outside the game folder whose contents must survive every case.
  const std::string outside = dir_.file("outside.txt");
  const struct {
    const char* name;
    bool (*plant)(const std::string& at, const std::string& outside);
  } cases[] = {
      {"link to a file outside", [](const std::string& at, const std::string& out) {
         return ::symlink(out.c_str(), at.c_str()) == 0;
       }},
      {"link to nothing", [](const std::string& at, const std::string& out) {
         return ::symlink((out + ".none").c_str(), at.c_str()) == 0;
       }},
      {"hard link to a file outside", [](const std::string& at, const std::string& out) {
         return ::link(out.c_str(), at.c_str()) == 0;
       }},
      {"FIFO", [](const std::string& at, const std::string&) { return ::mkfifo(at.c_str(), 0600) == 0; }},
      {"folder", [](const std::string& at, const std::string&) {
         write_text_file(at + "/inner.txt", "x");
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir other;
    const std::string game = other.path();
    write_text_file(game + "/gta_sa.exe", "MZ");
    write_text_file(outside, "keep me");
    ::mkdir((game + "/z").c_str(), 0755);
    const std::string connect = game + "/z/launcher_connect.json";
    // The object is planted after z exists, exactly where the connection file goes.
    ASSERT_TRUE(c.plant(connect, outside));
    LinuxPlatform platform(game, dir_.file("ZelvoLauncher"));
    std::string error;
    // Every planted object counts as a success: it is replaced, not refused.
    EXPECT_TRUE(platform.launch_game("Nick", server("s", "127.0.113.7", 7777), &error)) << error;
    struct stat st {};
    // lstat reports a symlink that was left in place as a link, not as its target.
    ASSERT_EQ(::lstat(connect.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // One link means a hard link was replaced, not written through.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_NE(read_text_file(connect).find("\"nickname\": \"Nick\""), std::string::npos);
    EXPECT_EQ(read_text_file(outside), "keep me");
    // Writing did not follow the dangling link and create its target.
    EXPECT_FALSE(path_exists(outside + ".none"));
  }
}

TEST_F(GameLaunchTest, LinkedZFolderDoesNotCarryTheConnectionFileOut) {
  const std::string outside = dir_.file("outside");
  ::mkdir(outside.c_str(), 0755);
  // z itself is a symlink to a folder outside the game folder. launch_game refuses it instead of
  // following it.
  ASSERT_EQ(::symlink(outside.c_str(), (game_ + "/z").c_str()), 0);
  LinuxPlatform platform(game_, dir_.file("ZelvoLauncher"));
  std::string error;
  EXPECT_FALSE(platform.launch_game("Nick", server("s", "127.0.113.7", 7777), &error));
  EXPECT_EQ(error, "cannot write " + game_ +
                       "/z/launcher_connect.json (the z folder leads outside the game folder)");
  EXPECT_FALSE(path_exists(outside + "/launcher_connect.json"));
  EXPECT_FALSE(runner_started());
}

TEST_F(GameLaunchTest, RunnerThatCannotStartGivesTheProcessError) {
  ::mkdir(dir_.file("folder-runner").c_str(), 0755);
  write_text_file(dir_.file("no-exec-runner"), "#!/bin/sh\n");
  ::chmod(dir_.file("no-exec-runner").c_str(), 0644);
  // Each expected message is this prefix followed by the system's error text, and for two errors a
  // hint.
  const std::string prefix = "CreateProcess failed for " + exe_ + ": ";
  const struct {
    std::string runner;
    std::string expected;
  } cases[] = {
      {dir_.file("missing-runner"),
       prefix + "No such file or directory (game executable or a dependency is missing)"},
      {"zelvo-no-such-runner-in-path",
       prefix + "No such file or directory (game executable or a dependency is missing)"},
      {dir_.file("no-exec-runner"),
       prefix + "Permission denied (run the launcher as administrator or check antivirus quarantine)"},
      {dir_.file("folder-runner"),
       prefix + "Permission denied (run the launcher as administrator or check antivirus quarantine)"},
      {"/" + std::string(300, 'r'), prefix + "File name too long"},
  };
  LinuxPlatform platform(game_, dir_.file("ZelvoLauncher"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runner);
    ::setenv("ZELVO_GAME_RUNNER", c.runner.c_str(), 1);
    LogCapture log;
    std::string error;
    EXPECT_FALSE(platform.launch_game("Nick", server("s", "127.0.113.7", 7777), &error));
    EXPECT_EQ(error, c.expected);
    EXPECT_TRUE(log.has("launch fail: " + c.expected));
    // A runner that could not start must never be logged as started.
    EXPECT_FALSE(log.contains("launch: started"));
  }
}

}  // namespace
}  // namespace zelvo::launcher
