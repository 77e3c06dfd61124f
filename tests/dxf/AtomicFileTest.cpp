// Saving a file so that neither an interruption nor a failed step loses the old one.

#include "dxf/AtomicFile.h"

#include "tests/app/TempFolder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace velmo::dxf {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Sorted, because a directory is listed in no set order. Comparing the whole listing shows up any
// stray file, whatever its name.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, NamesItsTemporaryAndBackupFilesAfterTheTarget) {
    // The temporary suffix is added to the whole name, while .bak takes the place of the extension
    // or, as for "lot", is added where there is none.
    EXPECT_EQ(TemporaryPathOf("a/lot.dxf"), fs::path("a/lot.dxf.velmo-tmp"));
    EXPECT_EQ(BackupPathOf("a/lot.dxf"), fs::path("a/lot.bak"));
    EXPECT_EQ(BackupPathOf("lot"), fs::path("lot.bak"));
}

TEST(AtomicFile, RemovesATemporaryFileAKilledSaveLeft) {
    TempFolder folder;
    const fs::path target = folder / "lot.dxf";
    WriteBytes(target, "old");
    // Nothing holds this file, which is all that sets it apart from the one in the next test that
    // must be left alone.
    WriteBytes(TemporaryPathOf(target), "half a drawing");
    WriteFileAtomically(target, "new");
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"lot.dxf"});
}

TEST(AtomicFile, LeavesATemporaryFileThatAnotherSaveHolds) {
    TempFolder folder;
    const fs::path target = folder / "lot.dxf";
    WriteBytes(target, "old");
    const fs::path temporary = TemporaryPathOf(target);
    WriteBytes(temporary, "being written");
#ifdef _WIN32
    // On Windows another save holds it open, and an open file cannot be removed.
    std::ifstream held(temporary);
    ASSERT_TRUE(held.is_open());
#else
    // An flock lock belongs to the open file, not to the process, so the save's own open of the
    // same path conflicts with this one and a single process can play both sides. The lock lasts
    // until fd is closed.
    const int fd = ::open(temporary.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
#endif
    try {
        WriteFileAtomically(target, "new");
        // Reached only when the save returns normally. A plain try block is used because the
        // message is checked as well as the type.
        ADD_FAILURE() << "saved over a temporary file in use";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
#ifdef _WIN32
    held.close();
#else
    ::close(fd);
#endif
    EXPECT_EQ(ReadBytes(target), "old");
    EXPECT_EQ(ReadBytes(temporary), "being written");
}

TEST(AtomicFile, LeavesSomethingElseInTheTemporaryFilesPlace) {
    TempFolder folder;
    const fs::path target = folder / "lot.dxf";
    fs::create_directory(TemporaryPathOf(target));
    EXPECT_THROW(WriteFileAtomically(target, "new"), std::system_error);
    // The folder is empty, so std::filesystem::remove would delete it without complaint; the save
    // must look at what it finds before clearing it away.
    EXPECT_TRUE(fs::is_directory(TemporaryPathOf(target)));
    EXPECT_FALSE(fs::exists(target));
}

// What a save with a backup leaves, for each state of the folder before it.
TEST(AtomicFile, KeepsTheOldFileAsTheBackup) {
    // One state of the folder and what the save makes of it. A backup that cannot be made does not
    // fail the save: the target still gets the new bytes and the result carries the reason.
    struct Case {
        const char* name;
        bool targetExists;
        const char* backupName;  // beside the target
        bool backupIsFolder;
        bool staleBackupTemporary;
        std::string expectedBackup;  // "" for none
        bool problem;
    };
    const Case cases[] = {
        {"first save", false, "lot.bak", false, false, "", false},
        {"replaces the old backup", true, "lot.bak", false, false, "old", false},
        {"removes a stale link", true, "lot.bak", false, true, "old", false},
        {"backup is the target", true, "lot.dxf", false, false, "", false},
        {"backup is a folder", true, "lot.bak", true, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path target = folder / "lot.dxf";
        const fs::path backup = folder / c.backupName;
        if (c.targetExists) {
            WriteBytes(target, "old");
        }
        if (c.backupIsFolder) {
            fs::create_directory(backup);
        } else if (backup != target) {
            WriteBytes(backup, "older");
        }
        // The backup has a temporary file of its own, here lot.bak.velmo-tmp, apart from the
        // target's.
        if (c.staleBackupTemporary) {
            WriteBytes(TemporaryPathOf(backup), "left by a kill");
        }
        const AtomicWriteResult result = WriteFileAtomically(
            target, [](const ByteSink& sink) { sink("new"); }, backup);
        EXPECT_EQ(ReadBytes(target), "new");
        EXPECT_EQ(!result.backupProblem.empty(), c.problem) << result.backupProblem;
        if (c.backupIsFolder) {
            EXPECT_TRUE(fs::is_directory(backup));
            EXPECT_NE(result.backupProblem.find("lot.bak is unchanged"), std::string::npos)
                << result.backupProblem;
        } else if (backup != target) {
            // An empty expectedBackup means the earlier backup keeps its "older": a first save has
            // no old file to put in its place.
            EXPECT_EQ(ReadBytes(backup), c.expectedBackup.empty() ? "older" : c.expectedBackup);
        }
        for (const std::string& name : Names(folder.path())) {
            EXPECT_EQ(name.find("velmo-tmp"), std::string::npos) << name;
        }
    }
}

// Pieces small and large, around the size in which they are written, given from one buffer that
// is changed as soon as the sink returns: the file holds each piece as it was given, in order.
TEST(AtomicFile, WritesThePiecesInTheOrderGiven) {
    TempFolder folder;
    const fs::path target = folder / "lot.dxf";
    // The sizes straddle 1 MiB (1 << 20). The third piece is 3 bytes short of it, but after the 1
    // and 5 bytes before it the total is 3 bytes over, so the boundary falls inside a piece. The 0
    // is an empty piece in mid-stream.
    const std::vector<std::size_t> sizes = {
        1, 5,   (1 << 20) - 3, 7, 1 << 20,      (1 << 20) + 9, 3 << 20,
        0, 100, (2 << 20) - 1, 2, (1 << 20) - 1};
    std::string expected;
    WriteFileAtomically(target, [&](const ByteSink& sink) {
        std::string piece;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            // Each piece has its own letter, 'a' to 'l', and marked ends, so a swap or a loss at a
            // seam shows. A piece of one byte ends up as '>' alone.
            piece.assign(sizes[k], static_cast<char>('a' + k));
            if (!piece.empty()) {
                piece.front() = '<';
                piece.back() = '>';
            }
            expected += piece;
            sink(piece);
            // The same length reuses the same memory, so a sink that kept a pointer instead of the
            // bytes would write '#'.
            piece.assign(piece.size(), '#');
        }
    });
    const std::string written = ReadBytes(target);
    // Sizes first, then a bare comparison: EXPECT_EQ would print both strings, some 9 MiB each, on
    // a mismatch.
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST(AtomicFile, AFailedWriteLeavesTargetAndBackupAlone) {
    TempFolder folder;
    const fs::path target = folder / "lot.dxf";
    WriteBytes(target, "old");
    WriteBytes(folder / "lot.bak", "older");
    EXPECT_THROW(WriteFileAtomically(
                     target,
                     [](const ByteSink& sink) {
                         // The failure comes after data has been given, and the writer's exception
                         // must reach the caller with its type intact.
                         sink("half");
                         throw std::out_of_range("a value the file cannot hold");
                     },
                     folder / "lot.bak"),
                 std::out_of_range);
    EXPECT_EQ(ReadBytes(target), "old");
    EXPECT_EQ(ReadBytes(folder / "lot.bak"), "older");
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"lot.bak", "lot.dxf"}));
}

// A signal that ends the process in the middle of a save removes the temporary files; the
// target and its backup stay as they were.
TEST(AtomicFile, ASignalDuringTheSaveRemovesTheTemporaryFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and SIGHUP, which Windows lacks";
#else
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempFolder folder;
        const fs::path target = folder / "lot.dxf";
        WriteBytes(target, "old");
        WriteBytes(folder / "lot.bak", "older");
        // The signal has to end a process, so a child does the saving. Should it survive, it
        // leaves through _exit with status 0, without running the remaining tests, and the
        // WIFSIGNALED check fails.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A child inherits ignored signals, for instance SIGHUP under nohup, and a save leaves
            // those ignored; without this reset the child might not die.
            std::signal(signal, SIG_DFL);
            WriteFileAtomically(
                target,
                [signal](const ByteSink& sink) {
                    sink(std::string(3 << 20, 'x'));
                    std::raise(signal);
                    sink("never");
                },
                folder / "lot.bak");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        // The process must die of the signal itself; cleaning up and then calling exit would hide
        // the cause from the parent.
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(ReadBytes(target), "old");
        EXPECT_EQ(ReadBytes(folder / "lot.bak"), "older");
        EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"lot.bak", "lot.dxf"}));
    }
#endif
}

TEST(AtomicFile, AnIgnoredSignalStaysIgnored) {
#ifdef _WIN32
    GTEST_SKIP() << "needs SIGHUP, which Windows lacks";
#else
    TempFolder folder;
    // Signal handling is shared by the whole process, so the former setting is kept and put back
    // for later tests.
    const auto old = std::signal(SIGHUP, SIG_IGN);
    WriteFileAtomically(folder / "a.txt", [](const ByteSink& sink) {
        // Raised inside the writer, while the save is under way: had the save replaced the ignored
        // setting with a handler that ends the process, the test program would die here.
        std::raise(SIGHUP);
        sink("done");
    });
    std::signal(SIGHUP, old);
    EXPECT_EQ(ReadBytes(folder / "a.txt"), "done");
#endif
}

}  // namespace
}  // namespace velmo::dxf
