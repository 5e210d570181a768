// korvanta-cli trusted with a secret, tried as a careless and as a hostile
// user would: pictures that name files it must not write or print, passphrase
// sources that must never yield a passphrase nobody chose, the terminal's
// prompt, the shell's conventions (standard input and output as "-") and
// output that does not arrive.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliFolderTest.h"
#include "CliRunner.h"
#include "FileBytes.h"
#include "NoisePictures.h"
#include "ReferenceRecord.h"
#include "TempDir.h"
#include "platform/Bitmap.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;

namespace {

constexpr char kPassphrase[] = "rahasia";

class CliTrust : public TCliFolderTest {
protected:
    // A 24-bit picture holding a record no hide might write: any stored
    // name, any size field.
    void SaveStego(const std::string& file, const std::string& storedName, std::int32_t sizeField,
                   const std::vector<std::uint8_t>& content, const std::string& passphrase = kPassphrase)
    {
        TBitmap picture = NoiseCover(40, 40, TPixelFormat::pf24bit, 7);  // C = 600
        LayRecordPerPixel(picture, passphrase, storedName, sizeField, content);
        picture.SaveToFile(Path(file).string());
    }

    void SaveCover(const std::string& file, int width = 40, int height = 40)
    {
        NoiseCover(width, height, TPixelFormat::pf24bit, 3).SaveToFile(Path(file).string());
    }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether text holds bytes a terminal acts on: C0 controls but the line
// feed, DEL, and the bytes of UTF-8 encodings of C1 controls, bidirectional
// controls and U+2028/2029 (written out here, independent of the program).
bool ReachesTheTerminalRaw(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
    }
    for (const char* hostile : {"\xC2\x80", "\xC2\x9B", "\xC2\x9F", "\xE2\x80\xAE", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                "\xE2\x81\xA6", "\xE2\x80\x8E", "\xE9.", "\xFF"})
        if (Contains(text, hostile)) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Hostile pictures through every target

// A picture whose header does not read as one a hide wrote finds nothing,
// whatever the target, and writes nothing; --raw takes the bytes, only to a
// target named with -o, and the name is printed escaped.
TEST_F(CliTrust, HostileRecordsFindNothingUnderEveryTarget)
{
    fs::create_directory(Path("out"));
    const std::vector<std::uint8_t> content = {'a', 'b', 'c'};
    struct Record {
        std::string StoredName;
        std::int32_t Size;
        const char* Printed;  // the name as the status line of --raw shows it
    };
    const Record records[] = {
        {"", 3, "Revealed:  (3 bytes)"},  // what a black corner reads as under every passphrase
        {"a\x01" "b.txt", 3, "a\\x01b.txt"},
        {"x\xC2\x9B" "2J.txt", 3, "x\\u009B2J.txt"},
        {"x\xE2\x80\xAEgpj.sh", 3, "x\\u202Egpj.sh"},
        {"a\xE2\x80\xA8" "b.txt", 3, "a\\u2028b.txt"},
        {"caf\xE9.txt", 3, "caf\\xE9.txt"},
        {"big.txt", 100000, "big.txt"},  // a size beyond the picture: the fallback
    };
    const std::vector<std::vector<std::string>> targets = {{}, {"-d", "out"}, {"-o", "out/x.bin"}, {"-o", "-"}};
    for (const Record& r : records) {
        SCOPED_TRACE(r.Printed);
        SaveStego("stego.bmp", r.StoredName, r.Size, content);
        const std::vector<std::string> before = Listing();
        for (const auto& target : targets) {
            std::vector<std::string> args{"reveal", "stego.bmp"};
            args.insert(args.end(), target.begin(), target.end());
            const TCliRun run = Run(args);
            EXPECT_EQ(run.ExitCode, 1) << Lines(run);
            EXPECT_TRUE(Contains(run.Err, "No hidden file found in \"stego.bmp\"")) << Lines(run);
            EXPECT_TRUE(Contains(run.Err, "--raw -o FILE")) << run.Err;
            EXPECT_TRUE(run.Out.empty()) << Lines(run);
            EXPECT_EQ(Listing(), before);
            EXPECT_TRUE(ListFolder(Path("out")).empty());
        }
        const TCliRun raw = Run({"reveal", "stego.bmp", "--raw", "-o", "raw.bin"});
        EXPECT_EQ(raw.ExitCode, 0) << Lines(raw);
        EXPECT_TRUE(Contains(raw.Out, r.Printed)) << Lines(raw);
        EXPECT_FALSE(ReachesTheTerminalRaw(raw.Out + raw.Err)) << Lines(raw);
        EXPECT_EQ(ReadBytes(Path("raw.bin")).size(), r.Size == 3 ? 3u : 1u) << "the first fallback of a run is 1";
        fs::remove(Path("raw.bin"));
    }
}

// Plausible names that would hide the file, pass for an option or look like
// another name are not written under themselves; named with -o they are.
TEST_F(CliTrust, NamesThatMisleadAreWrittenOnlyUnderANameGivenWithO)
{
    fs::create_directory(Path("out"));
    const std::vector<std::uint8_t> content = {'i', 's', 'i'};
    for (const std::string name : {".profile", "-rf", "notes.txt ", "notes.", "../.bashrc"}) {
        SCOPED_TRACE(name);
        SaveStego("stego.bmp", name, 3, content);
        const std::vector<std::string> before = Listing();
        // Of several pictures, -o names none: the hint says what does.
        const std::pair<std::vector<std::string>, const char*> wheres[] = {
            {{}, "Give the file a name with -o FILE."},
            {{"-d", "out"}, "Give the file a name with -o FILE."},
            {{"stego.bmp", "-d", "out"}, "Reveal this picture on its own with -o FILE to give the file a name."},
        };
        for (const auto& [where, hint] : wheres) {
            std::vector<std::string> args{"reveal", "stego.bmp"};
            args.insert(args.end(), where.begin(), where.end());
            const TCliRun run = Run(args);
            EXPECT_EQ(run.ExitCode, 1) << Lines(run);
            EXPECT_TRUE(Contains(run.Err, std::string("nothing was written. ") + hint)) << run.Err;
            EXPECT_EQ(Listing(), before);
            EXPECT_TRUE(ListFolder(Path("out")).empty());
        }
        const TCliRun named = Run({"reveal", "stego.bmp", "-o", "out/named.txt"});
        EXPECT_EQ(named.ExitCode, 0) << Lines(named);
        EXPECT_EQ(ReadBytes(Path("out/named.txt")), content);
        fs::remove(Path("out/named.txt"));
    }
}

// A file under its stored name never replaces one, with or without --force;
// --force replaces only a file named with -o. The hint names what helps: -o,
// or, of several pictures revealed into a folder, another folder.
TEST_F(CliTrust, AFileUnderItsStoredNameNeverReplacesOne)
{
    fs::create_directory(Path("out"));
    SaveStego("stego.bmp", "notes.txt", 3, {'n', 'e', 'w'});
    WriteText(Path("notes.txt"), "my notes");
    WriteText(Path("out/notes.txt"), "my notes");
    struct Case {
        std::vector<std::string> Args;
        int ExitCode;
        const char* Message;
    };
    const Case cases[] = {
        {{"reveal", "stego.bmp"}, 1,
         "\"notes.txt\" already exists; a file revealed under its stored name never replaces one. Give it another "
         "name with -o FILE."},
        {{"reveal", "stego.bmp", "-d", "out"}, 1, "\"out/notes.txt\" already exists; a file revealed under its stored"},
        // Of several pictures, -o names none: the hint says what does.
        {{"reveal", "stego.bmp", "stego.bmp", "-d", "out"}, 1,
         "\"out/notes.txt\" already exists; a file revealed under its stored name never replaces one. Reveal into "
         "another folder with -d DIR, or reveal this picture on its own with -o FILE."},
        {{"reveal", "stego.bmp", "--force"}, 2, "--force replaces only a file named with -o"},
        {{"reveal", "stego.bmp", "-d", "out", "--force"}, 2, "--force replaces only a file named with -o"},
        {{"reveal", "stego.bmp", "-o", "notes.txt"}, 1, "\"notes.txt\" already exists; use --force to replace it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        const TCliRun run = Run(c.Args);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << Lines(run);
        EXPECT_TRUE(Contains(run.Err, c.Message)) << run.Err;
        EXPECT_EQ(ReadText(Path("notes.txt")), "my notes");
        EXPECT_EQ(ReadText(Path("out/notes.txt")), "my notes");
    }
    const TCliRun forced = Run({"reveal", "stego.bmp", "-o", "notes.txt", "--force"});
    EXPECT_EQ(forced.ExitCode, 0) << Lines(forced);
    EXPECT_EQ(ReadText(Path("notes.txt")), "new");
}

// A wrong passphrase: --force no longer writes the bytes read (it replaced
// the file named with -o by them); --raw does, only to -o, and replaces an
// existing file only with --force as well.
TEST_F(CliTrust, RawBytesOnlyWithRawAndOnlyToATargetNamedWithO)
{
    SaveStego("stego.bmp", "isi.txt", 5, {1, 2, 3, 4, 5});
    WriteText(Path("raw.bin"), "old");
    struct Case {
        std::vector<std::string> Args;
        int ExitCode;
        const char* Message;
    };
    const Case cases[] = {
        {{"reveal", "stego.bmp", "-o", "raw.bin", "--force"}, 1, "No hidden file found"},
        {{"reveal", "stego.bmp", "-o", "raw.bin", "--raw"}, 1, "\"raw.bin\" already exists; use --force"},
        {{"reveal", "stego.bmp", "--raw"}, 2, "--raw writes the bytes read only to a file named with -o"},
        {{"reveal", "stego.bmp", "--raw", "-d", "."}, 2, "--raw writes the bytes read only to a file named with -o"},
    };
    for (const Case& c : cases) {
        const TCliRun run = Run(c.Args, "salah");
        EXPECT_EQ(run.ExitCode, c.ExitCode) << Lines(run);
        EXPECT_TRUE(Contains(run.Err, c.Message)) << run.Err;
        EXPECT_EQ(ReadText(Path("raw.bin")), "old");
    }
    const TCliRun raw = Run({"reveal", "stego.bmp", "-o", "raw.bin", "--raw", "--force"}, "salah");
    EXPECT_EQ(raw.ExitCode, 0) << Lines(raw);
    EXPECT_TRUE(Contains(raw.Out, "raw bytes")) << raw.Out;
    EXPECT_NE(ReadText(Path("raw.bin")), "old");
    // The right passphrase needs no --raw.
    EXPECT_EQ(Run({"reveal", "stego.bmp", "-o", "right.bin"}).ExitCode, 0);
    EXPECT_EQ(ReadBytes(Path("right.bin")), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

// A name a reveal would not take is refused at hide time, before anything is
// written; --name gives the secret another. Names a reveal takes but does not
// write a file under are hidden with a note.
TEST_F(CliTrust, HideRefusesNamesARevealWouldNotFind)
{
    SaveCover("c.bmp");
    for (const std::string name : {"my\tnotes.txt", "x\xE2\x80\xAEgpj.sh", "caf\xE9.txt", "\xC2\x9B" "1.txt"})
        WriteText(Path(name), "isi");
    const std::vector<std::string> before = Listing();
    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"hide", "c.bmp", "my\tnotes.txt", "-o", "o.bmp"}, "\"my\\x09notes.txt\" cannot be stored"},
        {{"hide", "c.bmp", "x\xE2\x80\xAEgpj.sh", "-o", "o.bmp"}, "\"x\\u202Egpj.sh\" cannot be stored"},
        {{"hide", "c.bmp", "caf\xE9.txt", "-o", "o.bmp"}, "\"caf\\xE9.txt\" cannot be stored"},
        {{"hide", "c.bmp", "\xC2\x9B" "1.txt", "-o", "o.bmp"}, "\"\\u009B1.txt\" cannot be stored"},
        {{"hide", "c.bmp", "my\tnotes.txt", "--name", "", "-o", "o.bmp"}, "\"\" cannot be stored: it is empty"},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(message);
        const TCliRun run = Run(args);
        EXPECT_EQ(run.ExitCode, 1) << Lines(run);
        EXPECT_TRUE(Contains(run.Err, message)) << run.Err;
        EXPECT_TRUE(Contains(run.Err, "Rename the file or give a name with --name NAME")) << run.Err;
        EXPECT_FALSE(ReachesTheTerminalRaw(run.Err)) << run.Err;
        EXPECT_EQ(Listing(), before);
    }
    TCliRun run = Run({"hide", "c.bmp", "my\tnotes.txt", "--name", "notes.txt", "-o", "o.bmp"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_TRUE(Contains(run.Out, "Hidden: notes.txt (3 bytes, sealed, ")) << run.Out;
    run = Run({"reveal", "o.bmp", "-d", "."});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(ReadText(Path("notes.txt")), "isi");

    WriteText(Path(".bashrc"), "alias");
    run = Run({"hide", "c.bmp", ".bashrc", "-o", "dot.bmp"});
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_TRUE(Contains(run.Err, "note: a reveal will not write a file under the name \".bashrc\"")) << run.Err;
    EXPECT_EQ(Run({"hide", "c.bmp", "notes.txt", "--name", "a/b", "-o", "p.bmp"}).ExitCode, 2);
}

// ---------------------------------------------------------------------------
// Passphrase sources

// Each source that cannot give a passphrase the user chose fails with one
// line and writes nothing; the empty passphrase hides only when asked for.
TEST_F(CliTrust, PassphraseSourcesNeverMakeOneUp)
{
    SaveCover("c.bmp");
    WriteText(Path("s.txt"), "isi rahasia");
    fs::create_directory(Path("folder"));
    WriteText(Path("empty.txt"), "");
    WriteText(Path("long.txt"), std::string(4097, 'k') + "\n");
    const std::vector<std::string> before = Listing();
    struct Case {
        const char* Why;
        std::vector<std::string> Extra;
        const char* Environment;  // KORVANTA_PASSPHRASE, unless null
        std::string Input;
        const char* Message;
    };
    const std::vector<Case> cases = {
        {"a folder", {"--passphrase-file", "folder"}, nullptr, "", "Cannot read \"folder\": Is a directory"},
        {"a missing file", {"--passphrase-file", "nofile"}, nullptr, "", "Cannot open \"nofile\""},
        {"an endless device", {"--passphrase-file", "/dev/zero"}, nullptr, "", "longer than 4096 bytes"},
        {"a long stream on stdin", {"--passphrase-file", "-"}, nullptr, std::string(100000, '\0'), "longer than 4096 bytes"},
        {"a line of 4097 bytes", {"--passphrase-file", "long.txt"}, nullptr, "", "\"long.txt\" is longer than 4096 bytes; it is refused, not cut"},
        {"an empty file", {"--passphrase-file", "empty.txt"}, nullptr, "", "\"empty.txt\" is empty; hide refuses"},
        {"empty stdin", {"--passphrase-file", "-"}, nullptr, "", "standard input is empty"},
        {"an empty line on stdin", {"--passphrase-file", "-"}, nullptr, "\r\n", "standard input is empty"},
        {"an empty variable", {}, "", "", "KORVANTA_PASSPHRASE is empty"},
        {"a byte-order mark alone", {}, "\xEF\xBB\xBF", "", "KORVANTA_PASSPHRASE is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        std::vector<std::string> args{"hide", "c.bmp", "s.txt", "-o", "o.bmp"};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        TCliCall call;
        call.Args = args;
        call.Cwd = dir_.Path();
        call.Input = c.Input;
        call.TimeoutSeconds = 30;
        if (c.Environment != nullptr) call.Env["KORVANTA_PASSPHRASE"] = c.Environment;
        const TCliRun run = RunCli(call);
        EXPECT_EQ(run.ExitCode, 1) << Lines(run);
        EXPECT_TRUE(Contains(run.Err, c.Message)) << run.Err;
        EXPECT_EQ(LineCount(run.Err), 1u) << run.Err;
        EXPECT_EQ(Listing(), before);
    }

    // What is taken: a byte-order mark and CR LF are not part of it, 4096
    // bytes are, and the empty passphrase hides when asked for; a reveal
    // takes the empty passphrase as it is.
    WriteBytes(Path("bom.txt"), AsBytes("\xEF\xBB\xBFKata Sandi\r\nnext line\n"));
    WriteText(Path("longest.txt"), std::string(4096, 'k'));
    const std::pair<std::vector<std::string>, std::string> taken[] = {
        {{"--passphrase-file", "bom.txt"}, "Kata Sandi"},
        {{"--passphrase-file", "longest.txt"}, std::string(4096, 'k')},
        {{"--passphrase-file", "empty.txt", "--empty-passphrase"}, ""},
    };
    for (const auto& [extra, passphrase] : taken) {
        SCOPED_TRACE(extra[1]);
        std::vector<std::string> args{"hide", "--plain", "c.bmp", "s.txt", "-o", "t.bmp", "--force"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(Run(args, nullptr).ExitCode, 0);
        EXPECT_EQ(Run({"reveal", "t.bmp", "-o", "-"}, "wrong").ExitCode, 1);
        const TCliRun back = Run({"reveal", "t.bmp", "-o", "-"}, passphrase.c_str());
        EXPECT_EQ(back.ExitCode, 0) << Lines(back);
        EXPECT_EQ(back.Out, "isi rahasia");
    }
}

// On the terminal: asked without echo, twice when hiding; the two entries
// must be the same bytes (a mismatch asks again, three give up); the key is
// the first entry as typed; standard input on a terminal is asked the same
// way; an empty entry is refused at once; Ctrl-C at the prompt gives the
// terminal its echo back.
TEST_F(CliTrust, PassphraseOnTheTerminal)
{
    SaveCover("c.bmp");
    WriteText(Path("s.txt"), "dari terminal");
    const auto onTerminal = [&](std::vector<std::string> args, std::vector<std::string> answers) {
        TTerminalCall call;
        call.Args = std::move(args);
        call.Answers = std::move(answers);
        call.Cwd = dir_.Path();
        return call;
    };
    // A loose match (blanks at the ends, letter case) is no match here; the
    // second pair agrees.
    TTerminalRun run = RunOnTerminal(onTerminal({"hide", "--plain", "c.bmp", "s.txt", "-o", "h.bmp"},
                                                {"  Rahasia", "RAHASIA ", "  Rahasia", "  Rahasia"}));
    ASSERT_EQ(run.ExitCode, 0) << Lines(run) << "\nterminal: " << run.Terminal;
    EXPECT_TRUE(Contains(run.Terminal, "Passphrase: ")) << run.Terminal;
    EXPECT_TRUE(Contains(run.Terminal, "Confirm: ")) << run.Terminal;
    EXPECT_TRUE(Contains(run.Terminal, "The two entries differ")) << run.Terminal;
    EXPECT_FALSE(Contains(run.Terminal, "ahasia")) << "echoed: " << run.Terminal;
    EXPECT_FALSE(Contains(run.Terminal, "AHASIA")) << "echoed: " << run.Terminal;
    EXPECT_TRUE(run.EchoAfterwards);
    // The key is the first entry exactly as typed, blanks included.
    EXPECT_EQ(Run({"reveal", "h.bmp", "-o", "-"}, "Rahasia").ExitCode, 1);
    EXPECT_EQ(Run({"reveal", "h.bmp", "-o", "-"}, "  Rahasia").Out, "dari terminal");

    run = RunOnTerminal(onTerminal({"reveal", "h.bmp", "-o", "a.txt"}, {"  Rahasia"}));
    ASSERT_EQ(run.ExitCode, 0) << Lines(run) << "\nterminal: " << run.Terminal;
    EXPECT_EQ(ReadText(Path("a.txt")), "dari terminal");
    EXPECT_FALSE(Contains(run.Terminal, "Confirm")) << "reveal asks once";

    // Standard input on a terminal, as --passphrase-file -: asked the same way.
    TTerminalCall fromInput = onTerminal({"hide", "--plain", "c.bmp", "s.txt", "-o", "i.bmp", "--passphrase-file", "-"},
                                         {"tiga kata sandi", "tiga kata sandi"});
    fromInput.InputIsTerminal = true;
    run = RunOnTerminal(fromInput);
    ASSERT_EQ(run.ExitCode, 0) << Lines(run) << "\nterminal: " << run.Terminal;
    EXPECT_TRUE(Contains(run.Terminal, "Confirm: ")) << run.Terminal;
    EXPECT_FALSE(Contains(run.Terminal, "tiga")) << "echoed: " << run.Terminal;
    EXPECT_EQ(Run({"reveal", "i.bmp", "-o", "-"}, "tiga kata sandi").Out, "dari terminal");

    const std::vector<std::string> before = Listing();
    run = RunOnTerminal(onTerminal({"hide", "c.bmp", "s.txt", "-o", "x.bmp"}, {"a", "b", "a", "b", "a", "b"}));
    EXPECT_EQ(run.ExitCode, 1) << Lines(run);
    EXPECT_TRUE(Contains(run.Err, "did not match 3 times; nothing was hidden")) << run.Err;
    run = RunOnTerminal(onTerminal({"hide", "c.bmp", "s.txt", "-o", "x.bmp"}, {""}));
    EXPECT_EQ(run.ExitCode, 1) << Lines(run);
    EXPECT_TRUE(Contains(run.Err, "The passphrase from the terminal is empty")) << run.Err;
    EXPECT_FALSE(Contains(run.Terminal, "Confirm")) << run.Terminal;
    EXPECT_EQ(Listing(), before);

    for (const int prompt : {1, 2}) {
        SCOPED_TRACE("Ctrl-C at prompt " + std::to_string(prompt));
        TTerminalCall interrupted = onTerminal({"hide", "c.bmp", "s.txt", "-o", "x.bmp"}, {"satu"});
        interrupted.InterruptAtPrompt = prompt;
        run = RunOnTerminal(interrupted);
        EXPECT_EQ(run.ExitCode, 128 + SIGINT) << Lines(run);
        EXPECT_TRUE(run.EchoAfterwards) << "the terminal was left without echo";
        EXPECT_EQ(Listing(), before);
    }
}

// ---------------------------------------------------------------------------
// The shell's conventions

TEST_F(CliTrust, StandardInputAndOutputRoundTripThroughPipes)
{
    SaveCover("c.bmp", 60, 50);
    WriteText(Path("s.txt"), "lewat pipa");
    const std::map<std::string, std::string> env{{"KORVANTA_PASSPHRASE", kPassphrase}};
    TCliRun run = RunShell(
        "cat c.bmp | \"$KORVANTA_CLI\" hide - s.txt -o - | \"$KORVANTA_CLI\" reveal - -o - > back.txt", env,
        dir_.Path());
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(ReadText(Path("back.txt")), "lewat pipa");
    EXPECT_TRUE(run.Out.empty()) << "status lines go to stderr when stdout carries data: " << run.Out;
    EXPECT_TRUE(Contains(run.Err, "Hidden: s.txt (10 bytes, sealed, 89 bytes in the picture) in standard output")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "Revealed: s.txt (10 bytes, sealed) -> standard output")) << run.Err;

    // A secret from standard input takes its name from --name.
    run = RunShell("printf 'dari stdin' | \"$KORVANTA_CLI\" hide c.bmp - --name pesan.txt -o named.bmp && "
                   "\"$KORVANTA_CLI\" reveal named.bmp -d . && \"$KORVANTA_CLI\" info - < named.bmp",
                   env, dir_.Path());
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(ReadText(Path("pesan.txt")), "dari stdin");
    EXPECT_TRUE(Contains(run.Out, "File:           standard input\nFormat:         BMP\nWidth:          60\n")) << run.Out;

    // The picture written to standard output is the one written to a file.
    ASSERT_EQ(Run({"hide", "--plain", "c.bmp", "s.txt", "-o", "file.bmp"}).ExitCode, 0);
    run = Run({"hide", "--plain", "c.bmp", "s.txt", "-o", "-"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(run.Out == ReadText(Path("file.bmp"))) << "the pictures differ";
}

TEST_F(CliTrust, StandardStreamsThatCannotWorkAreUsageErrors)
{
    SaveCover("c.bmp");
    WriteText(Path("s.txt"), "isi");
    const std::string picture = ReadText(Path("c.bmp"));
    const std::vector<std::string> before = Listing();
    struct Case {
        std::vector<std::string> Args;
        std::string Input;
        const char* Message;
    };
    const std::vector<Case> cases = {
        {{"hide", "-", "-", "-o", "o.bmp"}, picture, "carries the picture or the secret, not both"},
        {{"hide", "c.bmp", "-", "-o", "o.bmp"}, "isi",
         "A secret read from standard input has no name: give one with --name NAME"},
        {{"hide", "-", "s.txt", "-o", "o.bmp", "--passphrase-file", "-"}, picture,
         "--passphrase-file - cannot read the passphrase from standard input: it carries the picture"},
        {{"hide", "c.bmp", "-", "--name", "x", "-o", "o.bmp", "--passphrase-file", "-"}, "isi",
         "it carries the secret"},
        {{"reveal", "-", "-o", "o.txt", "--passphrase-file", "-"}, picture, "it carries the picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        const TCliRun run = Run(c.Args, kPassphrase, c.Input);
        EXPECT_EQ(run.ExitCode, 2) << Lines(run);
        EXPECT_TRUE(Contains(run.Err, c.Message)) << run.Err;
        EXPECT_EQ(Listing(), before);
    }

    // Binary data is not written to a terminal, nor a picture read from one.
    for (const auto& args : std::vector<std::vector<std::string>>{{"hide", "c.bmp", "s.txt", "-o", "-"},
                                                                   {"reveal", "c.bmp", "-o", "-"}}) {
        TTerminalCall call;
        call.Args = args;
        call.Cwd = dir_.Path();
        call.Env["KORVANTA_PASSPHRASE"] = kPassphrase;
        call.OutputIsTerminal = true;
        const TTerminalRun run = RunOnTerminal(call);
        EXPECT_EQ(run.ExitCode, 2) << Lines(run) << run.Terminal;
        EXPECT_TRUE(Contains(run.Err, "standard output, which is a terminal")) << run.Err;
    }
    TTerminalCall typed;
    typed.Args = {"info", "-"};
    typed.Cwd = dir_.Path();
    typed.InputIsTerminal = true;
    const TTerminalRun run = RunOnTerminal(typed);
    EXPECT_EQ(run.ExitCode, 2) << Lines(run);
    EXPECT_TRUE(Contains(run.Err, "standard input, which is a terminal")) << run.Err;
    EXPECT_EQ(Listing(), before);
}

// Every command checks that what it wrote to standard output arrived.
TEST_F(CliTrust, OutputThatDoesNotArriveFails)
{
    SaveCover("c.bmp");
    WriteText(Path("s.txt"), "isi");
    ASSERT_EQ(Run({"hide", "--plain", "c.bmp", "s.txt", "-o", "h.bmp"}).ExitCode, 0);
    const std::map<std::string, std::string> env{{"KORVANTA_PASSPHRASE", kPassphrase}};
    for (const std::string command : {"info c.bmp", "info c.bmp --json", "--version", "--help", "help",
                                      "hide --plain c.bmp s.txt -o h2.bmp", "hide --plain c.bmp s.txt -o -", "reveal h.bmp -o -"}) {
        SCOPED_TRACE(command);
        const TCliRun run = RunShell("\"$KORVANTA_CLI\" " + command + " > /dev/full", env, dir_.Path());
        EXPECT_EQ(run.ExitCode, 1) << run.Err;
        EXPECT_EQ(LineCount(run.Err), 1u) << run.Err;
        EXPECT_TRUE(Contains(run.Err, "standard output")) << run.Err;
        EXPECT_TRUE(Contains(run.Err, "No space left on device")) << run.Err;
    }
}

// The picture's name as given is printed escaped, in text and in JSON, and
// the JSON is valid UTF-8 whatever the name's bytes.
TEST_F(CliTrust, InfoPrintsTheNameEscaped)
{
    const std::string name = "x\x1B[2Jy\xFF\x7F\xE2\x80\xAE.bmp";
    SaveCover(name, 10, 10);
    TCliRun run = Run({"info", name});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(Contains(run.Out, "File:           x\\x1B[2Jy\\xFF\\x7F\\u202E.bmp\n")) << run.Out;
    EXPECT_FALSE(ReachesTheTerminalRaw(run.Out));
    run = Run({"info", name, "--json"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, R"({"file": "x\\x1B[2Jy\\xFF\\x7F\\u202E.bmp", "format": "BMP", "width": 10, "height": 10, "bits_per_pixel": 24, )"
                       R"("memory_bytes": 300, "capacity_bytes": 37, "largest_sealed_file_bytes": null, "largest_plain_file_bytes": 20})"
                       "\n");
    // Errors name it escaped too.
    run = Run({"info", "no\x1B[2J.bmp"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(Contains(run.Err, "no\\x1B[2J.bmp")) << run.Err;
    EXPECT_FALSE(ReachesTheTerminalRaw(run.Err)) << run.Err;
}

}  // namespace
