// The reading half of the file layer: regular files only, the size known at
// open, reads that are whole or an error (a file truncated under the reader
// included), and the error kinds the desktop program words in its language.

#include "platform/InputFile.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FileBytes.h"
#include "TempDir.h"
#include "platform/Errors.h"

namespace korvanta {
namespace {

using namespace korvanta::test;
namespace fs = std::filesystem;

TEST(InputFile, ReadsByPositionAndInSequence)
{
    TTempDir dir;
    WriteText(dir / "f", "0123456789");
    TInputFile file((dir / "f").string());
    EXPECT_EQ(file.Size(), 10u);

    TBytes band(3);
    file.ReadAt(4, band);
    EXPECT_EQ(band, AsBytes("456"));

    // Sequential reading gives the rest in pieces, then nothing.
    TBytes piece(4);
    std::string all;
    while (const std::size_t got = file.ReadNext(piece)) all.append(piece.begin(), piece.begin() + static_cast<long>(got));
    EXPECT_EQ(all, "0123456789");
    EXPECT_EQ(file.Position(), 10u);
    EXPECT_EQ(ReadWholeFile((dir / "f").string(), 10), AsBytes("0123456789"));
    EXPECT_EQ(RegularFileSize((dir / "f").string()), 10u);
}

// Whatever is not a regular file is refused as it is opened, and nothing
// waits: a pipe without a writer, an endless device.
TEST(InputFile, RefusesAllButRegularFiles)
{
    TTempDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Row {
        std::string path;
        TIoFault fault;
        int code;
    };
    const Row rows[] = {
        {(dir / "folder").string(), TIoFault::NotRegular, EISDIR},
        {(dir / "pipe").string(), TIoFault::NotRegular, EINVAL},
        {"/dev/zero", TIoFault::NotRegular, EINVAL},
        {(dir / "missing").string(), TIoFault::System, ENOENT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        for (int way = 0; way < 3; ++way) {
            try {
                if (way == 0) TInputFile file(row.path);
                if (way == 1) ReadWholeFile(row.path, 100);
                if (way == 2) RegularFileSize(row.path);
                ADD_FAILURE() << "accepted, way " << way;
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.Fault, row.fault);
                EXPECT_EQ(e.ErrorCode, row.code);
                EXPECT_EQ(e.Path, row.path);
                EXPECT_NE(std::string(e.what()).find(row.path), std::string::npos) << e.what();
            }
        }
    }
    // A socket cannot even be opened; its size is refused all the same.
    EXPECT_THROW(RegularFileSize(socketPath), EInOutError);
    ::close(sock);
}

TEST(InputFile, ALimitIsCheckedBeforeReading)
{
    TTempDir dir;
    WriteText(dir / "f", "hello");
    try {
        ReadWholeFile((dir / "f").string(), 4);
        ADD_FAILURE() << "read past its limit";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Fault, TIoFault::TooLarge);
        EXPECT_EQ(e.ErrorCode, EFBIG);
        EXPECT_EQ(e.Figures, (std::vector<std::int64_t>{5, 4}));
    }
}

// Another process truncates the file between open and read: the read that
// comes back short is an error with the figures, never a shorter result.
TEST(InputFile, AFileTruncatedUnderTheReaderEndsEarly)
{
    TTempDir dir;
    WriteBytes(dir / "f", TBytes(8192, 7));
    TInputFile file((dir / "f").string());
    fs::resize_file(dir / "f", 5000);

    TBytes head(100);
    file.ReadAt(0, head);  // still there
    TBytes band(4000);
    try {
        file.ReadAt(4000, band);
        ADD_FAILURE() << "a short read passed";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Fault, TIoFault::EndedEarly);
        EXPECT_EQ(e.Operation, TIoOperation::Read);
        EXPECT_EQ(e.Figures, (std::vector<std::int64_t>{5000, 8000}));
        EXPECT_NE(std::string(e.what()).find((dir / "f").string()), std::string::npos) << e.what();
    }
    // Sequential reading keeps to the size at open, and so ends early too.
    TBytes chunk(4096);
    EXPECT_EQ(file.ReadNext(chunk), 4096u);
    EXPECT_THROW(file.ReadNext(chunk), EInOutError);
}

// A first line, as passphrase files give it: from a file or a pipe, without
// its line end, and never read without end.
TEST(InputFile, ReadFirstLineReadsOneBoundedLine)
{
    TTempDir dir;
    const std::pair<const char*, const char*> rows[] = {
        {"Kata Sandi\nsecond line\n", "Kata Sandi"}, {"  blanks kept\r\n", "  blanks kept"},
        {"no line end", "no line end"}, {"", ""}, {"\nempty first line", ""}};
    for (const auto& [text, line] : rows) {
        WriteText(dir / "f", text);
        EXPECT_EQ(ReadFirstLine((dir / "f").string(), 100), line) << text;
    }

    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        WriteText(dir / "pipe", "through a pipe\n");
        ::_exit(0);
    }
    EXPECT_EQ(ReadFirstLine((dir / "pipe").string(), 100), "through a pipe");
    ::waitpid(writer, nullptr, 0);

    struct Refusal {
        std::string path;
        std::size_t limit;
        TIoFault fault;
    };
    WriteText(dir / "long", std::string(101, 'x') + "\n");
    const Refusal refusals[] = {{(dir / "long").string(), 100, TIoFault::TooLarge},
                                {"/dev/zero", 4096, TIoFault::TooLarge},
                                {dir.Path().string(), 100, TIoFault::NotRegular},
                                {(dir / "missing").string(), 100, TIoFault::System}};
    for (const Refusal& r : refusals) {
        try {
            ReadFirstLine(r.path, r.limit);
            ADD_FAILURE() << "read " << r.path;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Fault, r.fault) << r.path;
            EXPECT_NE(std::string(e.what()).find(r.path), std::string::npos) << e.what();
        }
    }
}

TEST(InputFile, NameTheSameFileFollowsLinks)
{
    TTempDir dir;
    WriteText(dir / "a", "x");
    WriteText(dir / "b", "x");
    fs::create_symlink(dir / "a", dir / "link");
    fs::create_hard_link(dir / "a", dir / "hard");
    EXPECT_TRUE(NameTheSameFile((dir / "a").string(), (dir / "link").string()));
    EXPECT_TRUE(NameTheSameFile((dir / "a").string(), (dir / "hard").string()));
    EXPECT_FALSE(NameTheSameFile((dir / "a").string(), (dir / "b").string()));
    EXPECT_FALSE(NameTheSameFile((dir / "a").string(), (dir / "missing").string()));
}

}  // namespace
}  // namespace korvanta
