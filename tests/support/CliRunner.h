#pragma once
// korvanta-cli run as a child process, the way a script runs it: in a new
// session (no terminal to ask on), in a chosen folder, with an environment
// of only PATH, the sanitizers' settings and what the test gives, standard
// input from a string, and standard output and error captured.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"

namespace korvanta::test {

struct TCliCall {
    std::vector<std::string> Args;
    std::map<std::string, std::string> Env;
    std::filesystem::path Cwd;  // empty: the test's current folder
    std::string Input;          // standard input
    // The child's kernel refuses unnamed files (O_TMPFILE), as some file
    // systems do, so that the file layer's named fallback runs. See
    // CanRefuseUnnamedFiles.
    bool WithoutUnnamedFiles = false;
    // A child still running after this is killed.
    int TimeoutSeconds = 120;
};

struct TCliRun {
    int ExitCode = -1;  // 128 + the signal when a signal ended it
    std::string Out;
    std::string Err;
};

// A started korvanta-cli; Wait collects it.
class TCliChild {
public:
    explicit TCliChild(const TCliCall& call);
    ~TCliChild();
    TCliChild(const TCliChild&) = delete;
    TCliChild& operator=(const TCliChild&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits for the end (or the timeout) and takes what it printed.
    TCliRun Wait();

private:
    std::unique_ptr<TTempDir> capture_;
    int timeoutSeconds_;
    pid_t pid_ = -1;
};

TCliRun RunCli(const TCliCall& call);
// The same, said briefly: args, extra environment, folder and timeout.
TCliRun RunCli(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
               const std::filesystem::path& cwd = {}, int timeoutSeconds = 120);

// The number of lines (newline characters) in a program's output.
std::size_t LineCount(const std::string& text);

// The path of the korvanta-cli under test.
std::string CliPath();

// Whether WithoutUnnamedFiles works on this machine (x86-64 Linux).
bool CanRefuseUnnamedFiles();
// Makes the kernel refuse O_TMPFILE to this process from now on (for a
// forked child of a test); false when it cannot.
bool RefuseUnnamedFiles();

}  // namespace korvanta::test
