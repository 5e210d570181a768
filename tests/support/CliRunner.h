#pragma once
// korvanta-cli run as a child process: the way a script runs it (in a new
// session, so with no terminal to ask on, standard input from a string), with
// a terminal of its own (a pseudo-terminal that is its controlling terminal,
// and its standard input or output when asked), or inside a shell pipeline.
// Always in a chosen folder, with an environment of only PATH, the
// sanitizers' settings and what the test gives, and standard output and error
// captured.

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

struct TTerminalCall {
    std::vector<std::string> Args;
    std::map<std::string, std::string> Env;  // besides PATH and the sanitizers' settings
    std::filesystem::path Cwd;
    // Typed, each with a line end, once the next prompt (a text ending in
    // ": ") shows on the terminal.
    std::vector<std::string> Answers;
    // When set: at prompt number InterruptAtPrompt (from 1) the interrupt
    // character (Ctrl-C) is typed instead of an answer.
    int InterruptAtPrompt = 0;
    bool InputIsTerminal = false;   // otherwise standard input is /dev/null
    bool OutputIsTerminal = false;  // otherwise standard output is captured
    bool ErrorIsTerminal = false;   // otherwise standard error is captured
};

struct TTerminalRun : TCliRun {
    std::string Terminal;         // all the terminal showed
    bool EchoAfterwards = false;  // the terminal's echo once the program ended
};

TTerminalRun RunOnTerminal(const TTerminalCall& call);

// Runs script with /bin/sh -c in cwd, standard input from /dev/null, with
// $KORVANTA_CLI naming the korvanta-cli under test and env besides PATH.
TCliRun RunShell(const std::string& script, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& cwd);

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
