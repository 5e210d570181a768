#include "cli/Passphrase.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "keys/PRNG.h"
#include "platform/Errors.h"
#include "platform/InputFile.h"
#include "platform/Wipe.h"

namespace korvanta {

namespace {

void wipe(std::string& text) { SecureZero(text.data(), text.size()); }

// A passphrase is a line of text; a longer first line is no passphrase (and an
// endless source, such as a device, is not read without end).
constexpr std::size_t kMaxPassphraseBytes = 64 * 1024;

std::string fromFile(const std::string& path)
{
    return ReadFirstLine(path == "-" ? std::string("/dev/stdin") : path, kMaxPassphraseBytes);
}

// The terminal with echo switched off for as long as this lives.
class TSilentTerminal {
public:
    TSilentTerminal()
    {
        fd_ = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            throw EKorvantaError(
                "No passphrase: there is no terminal to ask on. Give it with --passphrase-file FILE (or - for "
                "standard input) or in the environment variable KORVANTA_PASSPHRASE.");
        if (::tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ICANON;
            restore_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~TSilentTerminal()
    {
        if (restore_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
        ::close(fd_);
    }
    TSilentTerminal(const TSilentTerminal&) = delete;
    TSilentTerminal& operator=(const TSilentTerminal&) = delete;

    std::string ask(const std::string& prompt)
    {
        say(prompt);
        std::string line;
        char c;
        for (;;) {
            const ssize_t got = ::read(fd_, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (line.empty()) {
                    say("\n");
                    throw EKorvantaError("No passphrase was entered.");
                }
                break;
            }
            if (c == '\n') break;
            line.push_back(c);
        }
        say("\n");
        return line;
    }

private:
    void say(const std::string& text)
    {
        if (::write(fd_, text.data(), text.size()) < 0) {
            // Prompts are a courtesy; reading goes on without them.
        }
    }

    int fd_ = -1;
    termios saved_{};
    bool restore_ = false;
};

}  // namespace

std::string ObtainPassphrase(const std::optional<std::string>& passphraseFile, bool confirm)
{
    if (passphraseFile) return fromFile(*passphraseFile);
    if (const char* fromEnvironment = std::getenv(kPassphraseVariable)) return fromEnvironment;

    TSilentTerminal terminal;
    std::string passphrase = terminal.ask("Passphrase: ");
    if (confirm) {
        std::string confirmation = terminal.ask("Konfirmasi: ");
        const bool agreed = PassphraseConfirmed(passphrase, confirmation);
        wipe(confirmation);
        if (!agreed) {
            wipe(passphrase);
            throw EKorvantaError("The two passphrases do not agree; nothing was hidden.");
        }
    }
    return passphrase;
}

}  // namespace korvanta
