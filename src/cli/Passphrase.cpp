#include "cli/Passphrase.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/CommandSupport.h"
#include "cli/Streams.h"
#include "cli/Translate.h"
#include "platform/InputFile.h"
#include "platform/IoError.h"
#include "platform/Wipe.h"

namespace korvanta {

namespace {

// The longest line a source may give: a byte-order mark, the passphrase at
// its longest and CR LF.
constexpr std::size_t kMaxLineBytes = 3 + kMaxPassphraseBytes + 2;
constexpr std::array<std::uint8_t, 3> kByteOrderMark = {0xEF, 0xBB, 0xBF};
constexpr int kConfirmationRounds = 3;

// Keeps in bytes only the passphrase of the line it holds.
void KeepPassphraseOfLine(TGuardedBytes& bytes, std::size_t got, std::string_view source)
{
    const std::span<const std::uint8_t> passphrase = PassphraseOfLine(bytes.Bytes().first(got), source);
    const auto offset = static_cast<std::size_t>(passphrase.data() - bytes.Data());
    std::memmove(bytes.Data(), bytes.Data() + offset, passphrase.size());
    bytes.Shrink(passphrase.size());
}

[[noreturn]] void RefuseEmpty(std::string_view source)
{
    throw ECliFailure(Fill(Tr("The passphrase from {0} is empty; hide refuses an empty passphrase unless "
                              "--empty-passphrase is given."),
                           {source}));
}

// --- The terminal -----------------------------------------------------------

// The terminal that a signal handler gives its modes back to. Only one
// prompt runs at a time.
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
int gSilencedFd = -1;
termios gSavedModes{};
volatile std::sig_atomic_t gSilenced = 0;
std::array<struct sigaction, kEndingSignals.size()> gPrevious{};
std::array<bool, kEndingSignals.size()> gHandled{};

// Gives the terminal its echo back, puts back what handled the signal before
// and raises the signal again, to be taken as it would have been (the
// output layer's handler, the default end) once this handler returns.
extern "C" void RestoreTerminalOnSignal(int signal)
{
    const int savedErrno = errno;
    if (gSilenced != 0) {
        ::tcsetattr(gSilencedFd, TCSANOW, &gSavedModes);
        gSilenced = 0;
        if (::write(gSilencedFd, "\n", 1) < 0) {
            // The line end only tidies the screen.
        }
    }
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
        if (kEndingSignals[i] == signal && gHandled[i]) {
            ::sigaction(signal, &gPrevious[i], nullptr);
            gHandled[i] = false;
        }
    ::raise(signal);
    errno = savedErrno;
}

// A terminal with echo switched off for as long as this lives.
class TSilentTerminal {
public:
    // source: how messages name the terminal.
    TSilentTerminal(TStreamInput& input, std::string source)
        : input_(input), fd_(input.Descriptor()), source_(std::move(source))
    {
        if (::tcgetattr(fd_, &saved_) != 0) return;  // not a terminal after all: read as it is
        gSilencedFd = fd_;
        gSavedModes = saved_;
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
            struct sigaction action {};
            action.sa_handler = RestoreTerminalOnSignal;
            sigemptyset(&action.sa_mask);
            struct sigaction previous {};
            if (::sigaction(kEndingSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
            if (::sigaction(kEndingSignals[i], &action, &gPrevious[i]) == 0) gHandled[i] = true;
        }
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        quiet.c_lflag |= ICANON;
        gSilenced = 1;
        restore_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        if (!restore_) gSilenced = 0;
    }
    ~TSilentTerminal()
    {
        // Input not read (the rest of a line too long) is discarded with the
        // modes, so that the shell never reads it.
        if (restore_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
        gSilenced = 0;
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            if (gHandled[i]) {
                ::sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
                gHandled[i] = false;
            }
    }
    TSilentTerminal(const TSilentTerminal&) = delete;
    TSilentTerminal& operator=(const TSilentTerminal&) = delete;

    // One line typed after prompt, as its passphrase.
    TGuardedBytes Ask(const char* prompt)
    {
        Say(prompt);
        TGuardedBytes line(kMaxLineBytes);
        // A terminal's read gives at most one typed line.
        const std::size_t got = input_.Read(line.Bytes(), true);
        Say("\n");
        if (got == 0) throw ECliFailure(Tr("No passphrase was entered."));
        KeepPassphraseOfLine(line, got, source_);
        return line;
    }

    void Say(std::string_view text)
    {
        // Prompts are a courtesy: a terminal opened for reading alone takes
        // them on stderr, and reading goes on whatever happens to them.
        if (::write(fd_, text.data(), text.size()) < 0 && ::write(STDERR_FILENO, text.data(), text.size()) < 0) {
        }
    }

private:
    TStreamInput& input_;
    int fd_;
    std::string source_;
    termios saved_{};
    bool restore_ = false;
};

TGuardedBytes AskOnTerminal(TSilentTerminal& terminal, const TPassphraseRequest& request, std::string_view source)
{
    for (int round = 1;; ++round) {
        TGuardedBytes passphrase = terminal.Ask(Tr("Passphrase: "));
        if (!request.Hiding) return passphrase;
        if (passphrase.Empty() && !request.AllowEmpty) RefuseEmpty(source);
        const TGuardedBytes confirmation = terminal.Ask(Tr("Confirm: "));
        if (std::ranges::equal(passphrase.Bytes(), confirmation.Bytes())) return passphrase;
        if (round == kConfirmationRounds)
            throw ECliFailure(Fill(Tr("The passphrase and its confirmation did not match {0} times; nothing was "
                                      "hidden."),
                                   {std::to_string(kConfirmationRounds)}));
        terminal.Say(Tr("The two entries differ; type the passphrase again.\n"));
    }
}

// --- Files, pipes and the environment ----------------------------------------

// A failed read's message names the input, the others name source.
TGuardedBytes FromStream(TStreamInput& input, const TPassphraseRequest& request, std::string_view source)
{
    if (input.IsTerminal()) {
        TSilentTerminal terminal(input, std::string(source));
        return AskOnTerminal(terminal, request, source);
    }
    TGuardedBytes line(kMaxLineBytes);
    const std::size_t got = input.Read(line.Bytes(), true);
    KeepPassphraseOfLine(line, got, source);
    return line;
}

TGuardedBytes FromFile(const std::string& path, const TPassphraseRequest& request)
{
    if (path == "-") {
        TStreamInput input = TStreamInput::StandardInput(Tr(kStandardInputName));
        return FromStream(input, request, Tr(kStandardInputName));
    }
    TStreamInput input(path);
    return FromStream(input, request, "\"" + path + "\"");
}

// The variable's value in guarded memory; the value is overwritten where
// the environment keeps it and the variable removed, whether it is used or not.
std::optional<TGuardedBytes> TakeVariable(bool wanted)
{
    char* value = std::getenv(kPassphraseVariable);
    if (value == nullptr) return std::nullopt;
    std::optional<TGuardedBytes> taken;
    if (wanted) taken = TGuardedBytes::CopyOf(std::string_view(value));
    SecureZero(value, std::strlen(value));
    ::unsetenv(kPassphraseVariable);
    return taken;
}

}  // namespace

std::span<const std::uint8_t> PassphraseOfLine(std::span<const std::uint8_t> bytes, std::string_view source)
{
    const auto lineEnd = std::ranges::find(bytes, std::uint8_t{'\n'});
    std::span<const std::uint8_t> line = bytes.first(static_cast<std::size_t>(lineEnd - bytes.begin()));
    if (lineEnd != bytes.end() && !line.empty() && line.back() == '\r') line = line.first(line.size() - 1);
    if (line.size() >= kByteOrderMark.size() && std::ranges::equal(line.first(kByteOrderMark.size()), kByteOrderMark))
        line = line.subspan(kByteOrderMark.size());
    if (line.size() > kMaxPassphraseBytes)
        throw ECliFailure(Fill(Tr("The passphrase from {0} is longer than {1} bytes; it is refused, not cut."),
                               {source, std::to_string(kMaxPassphraseBytes)}));
    return line;
}

TPassphrase ObtainPassphrase(const TPassphraseRequest& request)
{
    std::optional<TGuardedBytes> fromVariable = TakeVariable(!request.File.has_value());
    TGuardedBytes passphrase;
    std::string source;
    if (request.File) {
        passphrase = FromFile(*request.File, request);
        source = *request.File == "-" ? std::string(Tr(kStandardInputName)) : "\"" + *request.File + "\"";
    } else if (fromVariable) {
        source = Fill(Tr("the environment variable {0}"), {kPassphraseVariable});
        passphrase = std::move(*fromVariable);
        KeepPassphraseOfLine(passphrase, passphrase.Size(), source);
    } else {
        std::optional<TStreamInput> terminalInput;
        try {
            terminalInput.emplace("/dev/tty", TStreamInput::TAccess::ReadWrite);
        } catch (const EInOutError&) {
            throw ECliFailure(Tr("No passphrase: there is no terminal to ask on. Give it with --passphrase-file FILE "
                                 "(or - for standard input) or in the environment variable KORVANTA_PASSPHRASE."));
        }
        source = Tr("the terminal");
        TSilentTerminal terminal(*terminalInput, source);
        passphrase = AskOnTerminal(terminal, request, source);
    }
    if (passphrase.Empty() && request.Hiding && !request.AllowEmpty) RefuseEmpty(source);
    return TPassphrase(std::move(passphrase));
}

}  // namespace korvanta
