#include "cli/CommandSupport.h"

#include "platform/OutputFile.h"
#include "platform/Wipe.h"

namespace korvanta {

const char* const kPassphraseNote =
    "The passphrase scrambles only the header of the hidden record (the stored file name and size).\n"
    "The file's content lies in the picture in plain bit order: a file that must stay secret should\n"
    "be encrypted before it is hidden.\n"
    "The passphrase is read from --passphrase-file FILE (- for standard input; its first line), from\n"
    "the environment variable KORVANTA_PASSPHRASE, or asked on the terminal without echo; never from\n"
    "the command line.";

TPassphrase::~TPassphrase() { SecureZero(text_.data(), text_.size()); }

namespace {

[[noreturn]] void RefuseExisting(const std::string& path)
{
    throw ECliFailure("\"" + path + "\" already exists; use --force to replace it.");
}

}  // namespace

std::unique_ptr<TOutputFile> OpenOutput(const std::string& path, bool force, std::optional<unsigned> mode)
{
    TOutputOptions options;
    options.Replace = force;
    options.Mode = mode;
    try {
        return std::make_unique<TOutputFile>(path, options);
    } catch (const EInOutError& e) {
        if (e.Fault == TIoFault::Exists) RefuseExisting(path);
        throw;
    }
}

void CommitOutput(TOutputFile& output)
{
    try {
        output.Commit();
    } catch (const EInOutError& e) {
        if (e.Fault == TIoFault::Exists) RefuseExisting(output.Path());
        throw;
    }
}

}  // namespace korvanta
