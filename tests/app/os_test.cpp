// The operating-system calls of app/os.hpp, on the system the tests run on.
// Rows whose expectation differs between POSIX systems and Windows say so.
#include "app/os.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

namespace fs = std::filesystem;
using test::fs_path;
using test::kWindows;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

bool folder_exists(const std::string& path) { return fs::is_directory(fs_path(path)); }

TEST(DrivePresent, OnlyExistingDriveLettersPass) {
  struct Case {
    std::string path;
    bool posix;    // no drive letters at all
    bool windows;  // Q: does not exist; C: always does (Wine too)
  };
  const std::vector<Case> cases = {
      {"Q:/Games", false, false},
      {"q:\\games", false, false},
      {"D:\\games", false, kWindows && fs::exists("D:\\")},
      {"C:", false, true},
      {"c:/", false, true},
      {"C:\\Games\\Zelvo", false, true},
      {"/home/player/Games/GTA San Andreas", true, true},
      {"//server/share/gta", true, true},
      {"\\\\server\\share", true, true},
      {"games/gta", true, true},
      {"/home/игрок/Игры", true, true},
      {"Q", true, true},
      {"", true, true},
  };
  for (const Case& c : cases) {
    const bool expected = kWindows ? c.windows : c.posix;
    EXPECT_EQ(drive_present(c.path), expected) << c.path;
    EXPECT_EQ(is_usable_game_dir(c.path), expected && !c.path.empty()) << c.path;
  }
}

TEST(CreateDirectories, CreatesEveryLevelAndIgnoresWhatExists) {
  TempDir dir;
  struct Case {
    std::string rel;
    std::vector<std::string> created;
  };
  std::vector<Case> cases = {
      {"a/b/c", {"a", "a/b", "a/b/c"}},
      {"a/b/d/", {"a/b/d"}},
      {"e//f", {"e", "e/f"}},
      {"Игры/Зелво", {"Игры", "Игры/Зелво"}},
  };
  if (kWindows) {
    // Windows: '\' separates folders like '/'.
    cases.push_back({"g\\h\\Папка", {"g", "g/h", "g/h/Папка"}});
  } else {
    // POSIX: a backslash is part of a folder name.
    cases.push_back({"g\\h", {"g\\h"}});
  }
  for (const Case& c : cases) {
    create_directories(dir.file(c.rel));
    for (const std::string& folder : c.created) {
      EXPECT_TRUE(folder_exists(dir.file(folder))) << c.rel << ": " << folder;
    }
  }
  if (!kWindows) {
    EXPECT_FALSE(fs::exists(fs_path(dir.file("g"))));
  }

  // Running again over existing folders changes nothing and does not fail.
  create_directories(dir.file("a/b/c"));
  EXPECT_TRUE(folder_exists(dir.file("a/b/c")));
}

TEST(CreateDirectories, PathThroughARegularFileCreatesNothing) {
  TempDir dir;
  write_text_file(dir.file("file"), "x");
  create_directories(dir.file("file/sub/deeper"));
  EXPECT_TRUE(fs::is_regular_file(fs_path(dir.file("file"))));
  EXPECT_FALSE(fs::exists(fs_path(dir.file("file/sub"))));
  create_directories("");
}

TEST(ExeDir, IsTheFolderOfTheRunningExecutable) {
  const std::string dir = exe_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '/');
  EXPECT_NE(dir.back(), '\\');
  EXPECT_TRUE(fs::equivalent(fs_path(exe_path()).parent_path(), fs_path(dir)));
  EXPECT_TRUE(fs::is_regular_file(fs_path(exe_path())));
}

TEST(RemoveOldExecutable, DeletesTheOldCopyAndToleratesItsAbsence) {
  const std::string old = exe_path() + ".old";
  write_text_file(old, "previous build");
  remove_old_executable();
  EXPECT_FALSE(fs::exists(fs_path(old)));
  remove_old_executable();
}

TEST(ErrnoText, GivesTheCLibraryEnglishText) {
  EXPECT_EQ(errno_text(ENOENT), "No such file or directory");
  EXPECT_EQ(errno_text(EACCES), "Permission denied");
  EXPECT_FALSE(errno_text(123456).empty());
}

TEST(LocalTime, MatchesTheCalendarTime) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = local_time(now);
  std::tm copy = local;
  EXPECT_EQ(std::mktime(&copy), now);
}

// Non-ASCII names everywhere: player names are often Cyrillic.
TEST(FileCalls, WorkOnNonAsciiPathsAndMixedSeparators) {
  TempDir dir;
  const std::string folder = dir.file(kWindows ? "Пользователь\\Игры" : "Пользователь/Игры");
  create_directories(folder);
  ASSERT_TRUE(is_directory(folder));
  const std::string file = folder + "/файл.json";

  ASSERT_TRUE(write_file_atomically(file, "первый"));
  ASSERT_TRUE(write_file_atomically(file, "второй"));
  std::string text;
  ASSERT_EQ(read_file(file, text, 64), ReadResult::Ok);
  EXPECT_EQ(text, "второй");
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  ASSERT_TRUE(file_stat(file, size, mtime));
  EXPECT_EQ(size, static_cast<std::int64_t>(std::string("второй").size()));
  EXPECT_TRUE(file_exists(file));
  EXPECT_FALSE(file_exists(folder));
  EXPECT_FALSE(is_directory(file));

  const std::string part = folder + "/файл.json.part";
  write_text_file(part, "третий");
  std::string error;
  ASSERT_TRUE(replace_file(part, file, error)) << error;
  EXPECT_EQ(read_text_file(file), "третий");
  EXPECT_FALSE(file_exists(part));

  EXPECT_TRUE(delete_file(file));
  EXPECT_FALSE(file_exists(file));
  EXPECT_FALSE(delete_file(file));
}

// The game folder is made and tried before a Play installs into it.
TEST(ProbeWritableFolder, MakesTheFolderAndLeavesNothingInIt) {
  TempDir dir;
  std::string error;
  const std::string game = dir.file("Игры/deep/ZelvoOnline");
  EXPECT_EQ(probe_writable_folder(game, error), FolderAccess::Writable) << error;
  EXPECT_TRUE(is_directory(game));
  EXPECT_TRUE(std::filesystem::is_empty(test::fs_path(game))) << "the trial file is gone";
  EXPECT_EQ(probe_writable_folder(game, error), FolderAccess::Writable) << "again, as it is";

  // A file where a folder should be: not a matter of rights.
  write_text_file(dir.file("file"), "x");
  EXPECT_EQ(probe_writable_folder(dir.file("file/ZelvoOnline"), error), FolderAccess::Failed);
  EXPECT_NE(error.find("file"), std::string::npos) << error;
  EXPECT_EQ(probe_writable_folder(dir.file("file"), error), FolderAccess::Failed);
}

TEST(ProbeWritableFolder, AFolderWithoutTheRightToWriteIsDenied) {
  if (!test::read_only_folders_refuse_writes()) {
    GTEST_SKIP() << "this process writes into read-only folders (root, or Windows)";
  }
  TempDir dir;
  create_directories(dir.file("locked/existing"));
  std::filesystem::permissions(test::fs_path(dir.file("locked")), std::filesystem::perms::owner_read |
                                                                       std::filesystem::perms::owner_exec);
  std::filesystem::permissions(test::fs_path(dir.file("locked/existing")),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::string error;
  EXPECT_EQ(probe_writable_folder(dir.file("locked/ZelvoOnline"), error), FolderAccess::Denied);
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(probe_writable_folder(dir.file("locked/existing"), error), FolderAccess::Denied);
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  std::filesystem::permissions(test::fs_path(dir.file("locked/existing")), std::filesystem::perms::owner_all);
  std::filesystem::permissions(test::fs_path(dir.file("locked")), std::filesystem::perms::owner_all);
}

TEST(ReplaceFile, FailureKeepsTheSourceAndNamesTheReason) {
  TempDir dir;
  write_text_file(dir.file("new.part"), "new");
  create_directories(dir.file("folder"));
  std::string error;
  EXPECT_FALSE(replace_file(dir.file("missing.part"), dir.file("target"), error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(replace_file(dir.file("new.part"), dir.file("no/such/folder/target"), error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(read_text_file(dir.file("new.part")), "new");
}

TEST(OsFile, WritesAppendsAndReadsBack) {
  TempDir dir;
  const std::string path = dir.file("журнал.log");
  {
    File file;
    ASSERT_TRUE(file.open_write(path, false));
    ASSERT_TRUE(file.write("one\n", 4));
    ASSERT_TRUE(file.sync());
    ASSERT_TRUE(file.close());
  }
  {
    File file;
    ASSERT_TRUE(file.open_write(path, true));
    ASSERT_TRUE(file.write("two\n", 4));
  }
  EXPECT_EQ(read_text_file(path), "one\ntwo\n");
  {
    File file;
    ASSERT_TRUE(file.open_write(path, false));
  }
  EXPECT_EQ(read_text_file(path), "");

  File reader;
  EXPECT_FALSE(reader.open_read(dir.path())) << "a folder is no file to read";
  EXPECT_FALSE(reader.open_read(dir.file("missing")));
  EXPECT_FALSE(reader.is_open());
}

// Reads and writes at a place, as a file is rebuilt from the pieces of an
// older version: in any order, past the end, and short of it.
TEST(OsFile, ReadsAndWritesAtAPlace) {
  TempDir dir;
  const std::string path = dir.file("файл.part");
  {
    File file;
    ASSERT_TRUE(file.open_resume(path, 0));
    ASSERT_TRUE(file.write_at(6, "world", 5));
    ASSERT_TRUE(file.write_at(0, "hello ", 6));
    ASSERT_TRUE(file.write_at(2, "LL", 2));
    ASSERT_TRUE(file.close());
  }
  EXPECT_EQ(read_text_file(path), "heLLo world");
  File file;
  ASSERT_TRUE(file.open_read(path));
  char buffer[8] = {};
  ASSERT_TRUE(file.read_at(6, buffer, 5));
  EXPECT_EQ(std::string(buffer, 5), "world");
  ASSERT_TRUE(file.read_at(0, buffer, 2));
  EXPECT_EQ(std::string(buffer, 2), "he");
  EXPECT_FALSE(file.read_at(8, buffer, 5)) << "the file ends before";
}

}  // namespace
}  // namespace zelvo::launcher

namespace zelvo::launcher {
namespace {

// Where a folder ends up once its links are followed, for folders that exist
// and folders still to be made.
TEST(FolderStaysInside, FollowsLinksOfThePartsThatExist) {
  TempDir dir;
  const std::string root = dir.file("Игры/zelvo");
  std::filesystem::create_directories(test::fs_path(root + "/data"));
  std::filesystem::create_directories(test::fs_path(dir.file("outside")));
  std::error_code ec;
  std::filesystem::create_directory_symlink(test::fs_path(dir.file("outside")), test::fs_path(root + "/out"), ec);
  const bool links = !ec;
  std::filesystem::create_directory_symlink(test::fs_path(root + "/data"), test::fs_path(root + "/in"), ec);
  struct Case {
    std::string root;
    std::string folder;
    bool inside;
    bool needs_links;
  };
  const std::vector<Case> cases = {
      {root, root, true, false},
      {root, root + "/data", true, false},
      {root, root + "/new/deeper", true, false},
      {root, dir.file("Игры"), false, false},
      {root, dir.file("Игры/zelvo-other"), false, false},
      {dir.file("not/yet/made"), dir.file("not/yet/made/data"), true, false},
      {dir.file("not/yet/made"), dir.file("not/yet"), false, false},
      {root, root + "/out", false, true},
      {root, root + "/out/new", false, true},
      {root, root + "/in/new", true, true},
      {"", root, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " in " + c.root);
    if (c.needs_links && !links) continue;
    EXPECT_EQ(folder_stays_inside(c.root, c.folder), c.inside);
  }
}

}  // namespace
}  // namespace zelvo::launcher

namespace zelvo::launcher {
namespace {

namespace fs = std::filesystem;

// What may sit at a path in the game folder, made where this system can.
enum class Planted { Nothing, Plain, Folder, LinkOut, HardLinkOut, Fifo };

const char* name_of(Planted kind) {
  switch (kind) {
    case Planted::Nothing: return "nothing";
    case Planted::Plain: return "a plain file";
    case Planted::Folder: return "a folder";
    case Planted::LinkOut: return "a link out";
    case Planted::HardLinkOut: return "a hard link out";
    case Planted::Fifo: return "a FIFO";
  }
  return "";
}

// Puts kind at path, with outside as the file a link leads to; false where
// this system cannot make it (no FIFOs on Windows; links need a privilege).
bool plant(Planted kind, const std::string& path, const std::string& outside) {
  std::error_code ec;
  switch (kind) {
    case Planted::Nothing: return true;
    case Planted::Plain: write_text_file(path, "plain"); return true;
    case Planted::Folder: write_text_file(path + "/inside/deeper.txt", "x"); return true;
    case Planted::LinkOut: fs::create_symlink(test::fs_path(outside), test::fs_path(path), ec); return !ec;
    case Planted::HardLinkOut: fs::create_hard_link(test::fs_path(outside), test::fs_path(path), ec); return !ec;
    case Planted::Fifo: return test::make_fifo(path);
  }
  return false;
}

EntryKind kind_of(Planted kind) {
  switch (kind) {
    case Planted::Nothing: return EntryKind::Missing;
    case Planted::Plain:
    case Planted::HardLinkOut: return EntryKind::File;
    case Planted::Folder: return EntryKind::Folder;
    case Planted::LinkOut: return EntryKind::Link;
    case Planted::Fifo: return EntryKind::Other;
  }
  return EntryKind::Missing;
}

const Planted kEveryKind[] = {Planted::Nothing, Planted::Plain, Planted::Folder, Planted::LinkOut,
                              Planted::HardLinkOut, Planted::Fifo};

// A plain file: regular, one link, not a link itself.
bool plain_file_at(const std::string& path) { return inspect_entry(path).plain(); }

// Looked at, opened for reading and written as the launcher's own file or a
// shared file: what sits at the path is never followed, never waited on, and
// the file a link leads to is never changed.
TEST(GameFolderFiles, WhatSitsAtAPathIsNeverFollowedNorWaitedOn) {
  for (const Planted kind : kEveryKind) {
    SCOPED_TRACE(name_of(kind));
    TempDir dir;
    const std::string outside = dir.file("outside.txt");
    write_text_file(outside, "keep me");
    const std::string at = dir.file("z/own.bin");
    create_directories(dir.file("z"));
    if (!plant(kind, at, outside)) {
      std::cout << "not on this system: " << name_of(kind) << "\n";
      continue;
    }
    const EntryInfo info = inspect_entry(at);
    EXPECT_EQ(info.kind, kind_of(kind));
    EXPECT_EQ(info.plain(), kind == Planted::Plain);
    if (kind == Planted::HardLinkOut) {
      EXPECT_EQ(info.links, 2u);
    }

    File reader;
    EXPECT_EQ(reader.open_plain(at), kind == Planted::Plain);
    std::string read;
    EXPECT_EQ(read_plain_file(at, read, 1024) == ReadResult::Ok, kind == Planted::Plain);
    reader.close();

    // The launcher's own file: whatever is there goes, a new file takes its place.
    File own;
    ASSERT_TRUE(own.open_resume(at, 0));
    ASSERT_TRUE(own.write("own", 3));
    ASSERT_TRUE(own.close());
    EXPECT_TRUE(plain_file_at(at));
    EXPECT_EQ(read_text_file(at), "own");
    EXPECT_EQ(read_text_file(outside), "keep me");
    ASSERT_TRUE(remove_entry(at));

    // The same through an atomic write, as an own file and as a shared one.
    ASSERT_TRUE(plant(kind, at, outside));
    std::string error;
    EXPECT_TRUE(write_file_atomically(at, "atomic", &error, AtomicWrite::OwnFile)) << error;
    EXPECT_TRUE(plain_file_at(at));
    EXPECT_EQ(read_text_file(at), "atomic");
    ASSERT_TRUE(remove_entry(at));
    ASSERT_TRUE(plant(kind, at, outside));
    // A folder in place of a shared file is not removed.
    EXPECT_EQ(write_file_atomically(at, "shared", &error, AtomicWrite::ReplaceLinks), kind != Planted::Folder)
        << error;
    EXPECT_EQ(plain_file_at(at), kind != Planted::Folder);
    EXPECT_EQ(read_text_file(outside), "keep me");
    EXPECT_TRUE(remove_entry(at));
    EXPECT_EQ(inspect_entry(at).kind, EntryKind::Missing);
    EXPECT_EQ(read_text_file(outside), "keep me");
  }
}

// Bytes already in a file are kept only when it is the same plain file: a
// replaced one has none of them.
TEST(GameFolderFiles, AReplacedOwnFileKeepsNoBytes) {
  TempDir dir;
  write_text_file(dir.file("outside.txt"), "keep me");
  File own;
  write_text_file(dir.file("own.part"), "0123456789");
  ASSERT_TRUE(own.open_resume(dir.file("own.part"), 4));
  ASSERT_TRUE(own.write("x", 1));
  ASSERT_TRUE(own.close());
  EXPECT_EQ(read_text_file(dir.file("own.part")), "0123x");
  ASSERT_TRUE(remove_entry(dir.file("own.part")));
  if (!plant(Planted::HardLinkOut, dir.file("own.part"), dir.file("outside.txt"))) GTEST_SKIP();
  EXPECT_FALSE(own.open_resume(dir.file("own.part"), 4));
  EXPECT_EQ(read_text_file(dir.file("outside.txt")), "keep me");
}

// The stamp tells a file written again at its size and time, or replaced,
// from the file it was; the times keep the file system's precision.
TEST(GameFolderFiles, StampsTellAFileChangedAtItsSizeAndTime) {
  TempDir dir;
  const std::string path = dir.file("gta_sa.exe");
  write_text_file(path, "original");
  test::set_mtime(path, 1700000000);
  const FileStamp before = inspect_entry(path).stamp;
  EXPECT_EQ(before.size, 8);
  EXPECT_EQ(before.mtime_ns, 1700000000LL * 1000000000);
  EXPECT_NE(before.identity, 0u);
  File file;
  FileStamp opened;
  ASSERT_TRUE(file.open_plain(path));
  ASSERT_TRUE(file.stamp(opened));
  EXPECT_EQ(opened, before);
  file.close();

  // Written again in place, dated back: the change time tells.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_text_file(path, "ORIGINAL");
  test::set_mtime(path, 1700000000);
  const FileStamp rewritten = inspect_entry(path).stamp;
  EXPECT_EQ(rewritten.mtime_ns, before.mtime_ns);
  EXPECT_NE(rewritten.ctime_ns, before.ctime_ns);

  // Another file moved in its place: the identity tells.
  write_text_file(dir.file("other"), "original");
  test::set_mtime(dir.file("other"), 1700000000);
  std::string error;
  ASSERT_TRUE(replace_file(dir.file("other"), path, error)) << error;
  EXPECT_NE(inspect_entry(path).stamp.identity, before.identity);
}

TEST(GameFolderFiles, RemoveEntryTakesAFolderButNothingItsLinksLeadTo) {
  TempDir dir;
  write_text_file(dir.file("outside/keep.txt"), "keep me");
  write_text_file(dir.file("own/a/b.txt"), "x");
  std::error_code ec;
  fs::create_directory_symlink(test::fs_path(dir.file("outside")), test::fs_path(dir.file("own/a/out")), ec);
  EXPECT_TRUE(remove_entry(dir.file("own")));
  EXPECT_EQ(inspect_entry(dir.file("own")).kind, EntryKind::Missing);
  EXPECT_EQ(read_text_file(dir.file("outside/keep.txt")), "keep me");
  EXPECT_TRUE(remove_entry(dir.file("own")));
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"outside"});
}

}  // namespace
}  // namespace zelvo::launcher
