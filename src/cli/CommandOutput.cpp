/*
 * Gives commands one interface for writing a result, whether it goes to a file or to standard
 * output. OpenOutput picks the implementation from the target. File output passes each call to
 * TOutputFile and turns an "exists" fault into advice fitting the rules. Standard output either
 * forwards bytes in order or, when positional, collects them in memory until Commit, because a
 * pipe cannot seek back.
 */
#include "cli/CommandOutput.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cli/CommandSupport.h"
#include "cli/Streams.h"
#include "cli/Translate.h"
#include "platform/BmpLayout.h"
#include "platform/Errors.h"
#include "platform/IoError.h"
#include "platform/OutputFile.h"

namespace korvanta {

namespace {

// The narrowest case is tested first: the second test would also match a stored name that is one
// of several, and its advice to use -o would lack the choice of another folder.
[[noreturn]] void RefuseExisting(const std::string& path, const TOutputRules& rules)
{
    if (rules.UnderStoredName && rules.OneOfSeveral)
        throw ECliFailure(Fill(Tr("\"{0}\" already exists; a file revealed under its stored name never replaces "
                                  "one. Reveal into another folder with -d DIR, or reveal this picture on its own "
                                  "with -o FILE."),
                               {path}));
    if (rules.UnderStoredName)
        throw ECliFailure(Fill(Tr("\"{0}\" already exists; a file revealed under its stored name never replaces "
                                  "one. Give it another name with -o FILE."),
                               {path}));
    throw ECliFailure(Fill(Tr("\"{0}\" already exists; use --force to replace it."), {path}));
}

class TFileOutput final : public TCommandOutput {
public:
    TFileOutput(const std::string& path, const TOutputRules& rules) : rules_(rules)
    {
        TOutputOptions options;
        // A stored name overrides Replace: even with Replace set, an existing file under that name
        // is refused.
        options.Replace = rules.Replace && !rules.UnderStoredName;
        options.Mode = rules.Mode;
        try {
            file_ = std::make_unique<TOutputFile>(path, options);
        } catch (const EInOutError& e) {
            if (e.Fault == TIoFault::Exists) RefuseExisting(path, rules);
            throw;
        }
    }

    const std::string& Name() const override { return file_->Path(); }
    bool IsStandardOutput() const override { return false; }
    void Write(std::span<const std::uint8_t> data) override { file_->Write(data); }
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override { file_->WriteAt(offset, data); }
    void Commit() override
    {
        try {
            file_->Commit();
        } catch (const EInOutError& e) {
            // The name may have been taken since the constructor's check, so the same refusal is
            // needed here.
            if (e.Fault == TIoFault::Exists) RefuseExisting(file_->Path(), rules_);
            throw;
        }
    }

private:
    TOutputRules rules_;
    std::unique_ptr<TOutputFile> file_;
};

// In positional mode nothing reaches standard output without Commit; in order mode each Write is
// passed on at once and cannot be taken back.
class TStandardOutput final : public TCommandOutput {
public:
    explicit TStandardOutput(bool positional) : positional_(positional) {}

    const std::string& Name() const override { return name_; }
    bool IsStandardOutput() const override { return true; }
    void Write(std::span<const std::uint8_t> data) override
    {
        if (!positional_) {
            WriteStandardOutput(data);
            return;
        }
        // Write keeps its own end position, which WriteAt does not move. After a Write of 54
        // bytes, a WriteAt at offset 2 changes bytes within them, and the next Write still starts
        // at 54.
        WriteAt(appendAt_, data);
        appendAt_ += data.size();
    }
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override
    {
        if (!positional_) throw EInvalidOperation("Standard output opened for writing in order was written by position.");
        // Nothing korvanta-cli writes by position is larger than the largest
        // picture file; checked so, the end below cannot overflow.
        if (offset > bmp::kMaxFileBytes || data.size() > bmp::kMaxFileBytes - offset)
            throw EInOutError(TIoOperation::Write, TIoFault::TooLarge, name_, EFBIG,
                              "Cannot write standard output: more than " + std::to_string(bmp::kMaxFileBytes) +
                                  " bytes.");
        const auto end = static_cast<std::size_t>(offset + data.size());
        // The buffer only grows, so rewriting an earlier part keeps what follows it. A gap left
        // before offset reads as zero bytes.
        if (held_.size() < end) held_.resize(end);
        std::copy(data.begin(), data.end(), held_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    void Commit() override
    {
        if (!positional_) return;
        WriteStandardOutput(held_);
        // Emptied so that a second Commit does not send the same bytes again.
        held_ = {};
    }

private:
    std::string name_ = Tr(kStandardOutputName);
    bool positional_;
    std::vector<std::uint8_t> held_;
    std::uint64_t appendAt_ = 0;
};

}  // namespace

std::unique_ptr<TCommandOutput> OpenFileOutput(const std::string& path, const TOutputRules& rules)
{
    return std::make_unique<TFileOutput>(path, rules);
}

std::unique_ptr<TCommandOutput> OpenStandardOutput(bool positional) { return std::make_unique<TStandardOutput>(positional); }

// The rules matter only for files, and positional only for standard output, since a file takes
// both kinds of write.
std::unique_ptr<TCommandOutput> OpenOutput(const std::string& target, bool positional, const TOutputRules& rules)
{
    if (target == kStandardStreamArgument) return OpenStandardOutput(positional);
    return OpenFileOutput(target, rules);
}

}  // namespace korvanta
