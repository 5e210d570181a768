/*
 * Refuses stream arguments that cannot work, runs a batch of pictures past individual failures,
 * and carries std::cout to the descriptor with its error cause kept. RunEachPicture hands a caught
 * error to ReportFailure and returns the names that failed, from which QuotedList can build a
 * summary. RouteStandardOutput and FinishStandardOutput work as a pair around one shared buffer:
 * the first installs it, the second flushes it and asks it for the errno. Finish closes stdout, so
 * it has to come after the last output.
 */
#include "cli/CommandSupport.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iostream>
#include <streambuf>

#include "cli/ErrorText.h"
#include "cli/StoredName.h"
#include "cli/Translate.h"

namespace korvanta {

const char* const kPassphraseNote = TrLater(
    "hide seals the file by default: its full name and content are encrypted and authenticated under\n"
    "the passphrase (Argon2id, XChaCha20-Poly1305); a reveal with another passphrase, or of a picture\n"
    "altered since, writes nothing. With --plain (as the desktop program hides) the passphrase scrambles\n"
    "only the record's header (the stored name and size), and the content lies in the picture in\n"
    "plain bit order, readable without it.\n"
    "The passphrase is read from --passphrase-file FILE (- for standard input; its first line), from\n"
    "the environment variable KORVANTA_PASSPHRASE, or asked on the terminal without echo; never from\n"
    "the command line. It is at most 4096 bytes; a byte-order mark and the line end are not part of it.");

void RefusePictureFromTerminal(const std::string& argument, const TCliContext& context)
{
    if (argument == kStandardStreamArgument && context.InputIsTerminal)
        throw ECliUsage(Tr("- reads the picture from standard input, which is a terminal; give a FILE or pipe the "
                           "picture in."));
}

void RefuseBinaryToTerminal(const std::string& output, const TCliContext& context)
{
    if (output == kStandardStreamArgument && context.OutputIsTerminal)
        throw ECliUsage(Tr("-o - writes binary data to standard output, which is a terminal; redirect it or give "
                           "-o FILE."));
}

void RefusePassphraseFromCarriedInput(const std::optional<std::string>& passphraseFile, const char* what)
{
    // An absent option is an empty optional, which compares unequal to "-", so a command line
    // without --passphrase-file passes.
    if (passphraseFile == kStandardStreamArgument)
        throw ECliUsage(Fill(Tr("--passphrase-file - cannot read the passphrase from standard input: it carries {0}."),
                             {Tr(what)}));
}

void RefuseStandardInputTwice(const std::vector<std::string>& pictures)
{
    if (std::count(pictures.begin(), pictures.end(), kStandardStreamArgument) > 1)
        throw ECliUsage(Tr("Standard input carries one picture: - is given more than once."));
}

void ReportFailure(const std::exception& failure)
{
    std::cerr << "korvanta-cli: " << PrintableText(ErrorText(failure)) << "\n";
}

std::vector<std::string> RunEachPicture(const std::vector<std::string>& pictures,
                                        const std::function<void(const std::string&)>& work)
{
    // Stays empty when no picture failed; a picture given twice that fails twice is listed twice.
    std::vector<std::string> failed;
    for (const std::string& picture : pictures) {
        try {
            work(picture);
        } catch (const EKorvantaError& e) {
            // What the picture printed so far comes first.
            std::cout.flush();
            ReportFailure(e);
            failed.push_back(picture);
        }
    }
    return failed;
}

std::string QuotedList(const std::vector<std::string>& pictures)
{
    std::string list;
    // The separator goes in front of an item once the list holds something: a and b give "a", "b",
    // and no pictures give an empty string.
    for (const std::string& picture : pictures) list += (list.empty() ? "\"" : ", \"") + picture + "\"";
    return list;
}

std::ostream& StatusStream(bool stdoutCarriesData) { return stdoutCarriesData ? std::cerr : std::cout; }

namespace {

class TStandardOutputBuffer final : public std::streambuf {
public:
    TStandardOutputBuffer() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    // The errno of the first write that failed, or 0.
    int Failure() const { return failure_; }

protected:
    int_type overflow(int_type c) override
    {
        // Called when the buffer is full. Drain resets the put pointer to the start, which makes
        // room for c below.
        if (!Drain()) return traits_type::eof();
        // An eof argument asks for a flush without a character; returning eof here would signal
        // failure, hence not_eof.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    // Writes what is held; after a failure everything further is dropped.
    bool Drain()
    {
        const char* next = pbase();
        // write may take fewer bytes than asked: with 8192 held and 5000 taken, the next round
        // offers the remaining 3192. An interrupted call is repeated, while another error is kept
        // in failure_ and ends this loop now and in later calls.
        while (failure_ == 0 && next < pptr()) {
            const ssize_t n = ::write(STDOUT_FILENO, next, static_cast<std::size_t>(pptr() - next));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failure_ = errno;
            else next += n;
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return failure_ == 0;
    }

    std::array<char, 8192> buffer_{};
    int failure_ = 0;
};

// Never destroyed: std::cout is flushed at exit, after static objects are gone.
TStandardOutputBuffer& StandardOutputBuffer()
{
    static TStandardOutputBuffer* const buffer = new TStandardOutputBuffer;
    return *buffer;
}

}  // namespace

void RouteStandardOutput() { std::cout.rdbuf(&StandardOutputBuffer()); }

void FinishStandardOutput()
{
    std::cout.flush();
    // The errno is asked for only when std::cout really runs on this buffer; otherwise the stream
    // state alone tells of a failure.
    int cause = std::cout.rdbuf() == &StandardOutputBuffer() ? StandardOutputBuffer().Failure() : 0;
    bool failed = cause != 0 || !std::cout;
    // Anything written through the C library, and the descriptor itself: a
    // file system may report a failed write only at close.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        failed = true;
        // The earliest known cause wins, since later errors may just follow from it. If ferror
        // reports an old failure while fflush succeeds, errno is still 0 and the message names no
        // cause.
        if (cause == 0) cause = errno;
    }
    errno = 0;
    if (std::fclose(stdout) != 0) {
        failed = true;
        if (cause == 0) cause = errno;
    }
    if (!failed) return;
    if (cause == 0) throw ECliFailure(Tr("Cannot write to standard output."));
    throw ECliFailure(Fill(Tr("Cannot write to standard output: {0}."), {SystemErrorText(cause)}));
}

}  // namespace korvanta
