#pragma once
// The fixture of tests that run korvanta-cli on files in a temporary folder
// of their own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FileBytes.h"
#include "TempDir.h"

namespace korvanta::test {

inline constexpr char kCliTestPassphrase[] = "rahasia";

class TCliFolderTest : public ::testing::Test {
protected:
    std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

    // Runs korvanta-cli in the folder, with KORVANTA_PASSPHRASE set to
    // passphrase unless it is null, and input as standard input.
    TCliRun Run(const std::vector<std::string>& args, const char* passphrase = kCliTestPassphrase,
                const std::string& input = "") const
    {
        TCliCall call;
        call.Args = args;
        call.Cwd = dir_.Path();
        call.Input = input;
        if (passphrase != nullptr) call.Env["KORVANTA_PASSPHRASE"] = passphrase;
        return RunCli(call);
    }

    std::vector<std::string> Listing() const { return ListFolder(dir_.Path()); }

    // What a run printed, for a failure's message.
    static std::string Lines(const TCliRun& run) { return "stdout: " + run.Out + "\nstderr: " + run.Err; }

    TTempDir dir_;
};

}  // namespace korvanta::test
