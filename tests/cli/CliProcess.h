#pragma once
// korvanta-cli run in the ways tests/support's runner does not: with a
// terminal of its own (a pseudo-terminal that is its controlling terminal,
// and its standard input or output when asked), and inside a shell pipeline.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CliRunner.h"

namespace korvanta::test {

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
    std::string Terminal;      // all the terminal showed
    bool EchoAfterwards = false;  // the terminal's echo once the program ended
};

TTerminalRun RunOnTerminal(const TTerminalCall& call);

// Runs script with /bin/sh -c in cwd, standard input from /dev/null, with
// $KORVANTA_CLI naming the korvanta-cli under test and env besides PATH.
TCliRun RunShell(const std::string& script, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& cwd);

}  // namespace korvanta::test
