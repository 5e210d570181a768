// FileOps: whole-file reads with a limit, atomic writes that never destroy
// the old file, and moves within and across file systems.

#include "platform/FileOps.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Errors.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FileOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("korvanta-fileops-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static void write(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

Bytes AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(FileOps, ReadWholeFileReadsUpToItsLimit)
{
    write(path("a"), "hello");
    EXPECT_EQ(ReadWholeFile(path("a"), 5), AsBytes("hello"));
    write(path("empty"), "");
    EXPECT_TRUE(ReadWholeFile(path("empty"), 0).empty());

    struct Row {
        std::string file;
        std::uint64_t limit;
        int error;
    };
    fs::create_directory(dir_ / "folder");
    // A device would be read up to the limit: refused at once.
    for (const Row& row : {Row{"a", 4, EFBIG}, Row{"folder", 100, EISDIR}, Row{"missing", 100, ENOENT},
                           Row{"/dev/zero", std::uint64_t{1} << 40, EINVAL}}) {
        SCOPED_TRACE(row.file);
        const std::string file = row.file.front() == '/' ? row.file : path(row.file);
        try {
            ReadWholeFile(file, row.limit);
            ADD_FAILURE() << "read";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, row.error);
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
    }
}

TEST_F(FileOps, WriteFileAtomicallyCreatesAndReplaces)
{
    WriteFileAtomically(path("f"), AsBytes("first"));
    EXPECT_EQ(read(path("f")), "first");
    ::chmod(path("f").c_str(), 0640);
    WriteFileAtomically(path("f"), AsBytes("second, longer"));
    EXPECT_EQ(read(path("f")), "second, longer");
    struct stat info {};
    ASSERT_EQ(::stat(path("f").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "a replaced file keeps its permissions";
    EXPECT_EQ(entries(), 1u) << "no temporary file is left";

    // A relative name in the working directory has no folder part.
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    WriteFileAtomically("relative", AsBytes("here"));
    fs::current_path(previous);
    EXPECT_EQ(read(path("relative")), "here");
}

TEST_F(FileOps, WriteFileAtomicallyKeepsASymbolicLink)
{
    fs::create_directory(dir_ / "real");
    write(path("real/target"), "old");
    fs::create_symlink(dir_ / "real" / "target", dir_ / "link");
    WriteFileAtomically(path("link"), AsBytes("through the link"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(read(path("real/target")), "through the link");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);

    // A dangling link: the file it names is created.
    fs::create_symlink(dir_ / "real" / "new", dir_ / "dangling");
    WriteFileAtomically(path("dangling"), AsBytes("created"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
    EXPECT_EQ(read(path("real/new")), "created");
}

// The write fails half-way (the file size limit stands in for a full disk):
// the old file is untouched and the temporary file is gone.
TEST_F(FileOps, AFailedWriteKeepsTheOldFile)
{
    write(path("keep"), "old content");
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        WriteFileAtomically(path("keep"), Bytes(100000, 0x55));
        ADD_FAILURE() << "written past the size limit";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, EFBIG);
        EXPECT_NE(std::string(e.what()).find(path("keep")), std::string::npos) << e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(read(path("keep")), "old content");
    EXPECT_EQ(entries(), 1u);

    // A folder that does not exist: nothing can be created.
    EXPECT_THROW(WriteFileAtomically(path("no/such/folder/f"), AsBytes("x")), EInOutError);
}

TEST_F(FileOps, ReplaceFileMovesWithinAFileSystem)
{
    write(path("from"), "new");
    write(path("to"), "old");
    ReplaceFile(path("from"), path("to"));
    EXPECT_EQ(read(path("to")), "new");
    EXPECT_FALSE(fs::exists(path("from")));
    try {
        ReplaceFile(path("from"), path("to"));
        ADD_FAILURE() << "moved a missing file";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, ENOENT);
        EXPECT_NE(std::string(e.what()).find(path("from")), std::string::npos) << e.what();
    }
    EXPECT_EQ(read(path("to")), "new");
}

TEST_F(FileOps, ReplaceFileCopiesAcrossFileSystems)
{
    // /dev/shm is a separate memory file system on most Linux machines.
    const fs::path other = fs::path("/dev/shm") / ("korvanta-fileops-" + std::to_string(::getpid()));
    struct stat here {};
    struct stat there {};
    if (::stat("/dev/shm", &there) != 0 || ::stat(dir_.c_str(), &here) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm to move across";
    write(other.string(), "from another file system");
    write(path("to"), "old");
    ReplaceFile(other.string(), path("to"));
    EXPECT_EQ(read(path("to")), "from another file system");
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace korvanta
