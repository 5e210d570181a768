/*
 * Prints a picture's dimensions, memory and hiding room, as aligned text or as JSON. SetupInfo
 * binds the command line to the options and RunInfo does the work, checking every argument before
 * the first picture is opened. A single picture is described straight to standard output and its
 * error passes through unchanged. Several are each built in a buffer first, and the failures are
 * gathered into one error at the end.
 */
#include "cli/InfoCommand.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <utility>

#include "cli/PictureFile.h"
#include "cli/Sealing.h"
#include "cli/StoredName.h"
#include "cli/Streams.h"
#include "cli/Translate.h"
#include "engine/PictureFacts.h"
#include "platform/InputFile.h"

namespace korvanta {

namespace {

// text is PrintableText already: valid UTF-8, so only JSON's own escapes remain.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, the bytes of a multibyte UTF-8 character are negative and would
        // pass the test for control characters below; as unsigned they are 128 or more and are
        // copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 32 || byte == 127) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The picture's block, or its JSON object on one line, into out.
void Describe(const std::string& argument, bool asJson, std::ostream& out)
{
    std::unique_ptr<TInputSource> file;
    if (argument == kStandardStreamArgument)
        file = std::make_unique<TMemoryInput>(Tr(kStandardInputName), ReadStandardInput(kMaxPictureFileBytes));
    else
        file = std::make_unique<TInputFile>(argument);
    // Reading and parsing end here, before anything goes to out, so a picture that cannot be read
    // prints nothing even when out is standard output.
    const TPictureFile picture(*file);
    const TPictureFacts f = FactsOf(picture.Width(), picture.Height(), picture.PixelFormat());
    const std::string name = PrintableText(file->Path());
    const TFileRoom room = RoomFor(f.Capacity, kTypicalNameBytes);
    // A negative room means that not even an empty file fits. JSON gives null for it, while 0
    // remains a real answer: an empty file fits.
    const auto json = [](std::int64_t n) { return n >= 0 ? std::to_string(n) : std::string("null"); };
    if (asJson) {
        out << "{\"file\": " << JsonString(name) << ", \"format\": \"" << PictureFormatName(picture.Format())
            << "\", \"width\": " << f.Width << ", \"height\": " << f.Height << ", \"bits_per_pixel\": " << f.BitsPerPixel
            << ", \"memory_bytes\": " << f.Memory << ", \"capacity_bytes\": " << f.Capacity
            << ", \"largest_sealed_file_bytes\": " << json(room.Sealed)
            << ", \"largest_plain_file_bytes\": " << json(room.Plain) << "}\n";
        return;
    }
    const auto bytes = [](std::int64_t n) { return Fill(Tr("{0} bytes"), {std::to_string(n)}); };
    const auto roomText = [&bytes](std::int64_t n) {
        return n >= 0 ? bytes(n) : std::string(Tr("none (the picture is too small)"));
    };
    const std::pair<std::string, std::string> lines[] = {
        {Tr("File:"), name},
        {Tr("Format:"), PictureFormatName(picture.Format())},
        {Tr("Width:"), std::to_string(f.Width)},
        {Tr("Height:"), std::to_string(f.Height)},
        {Tr("Bits per pixel:"), std::to_string(f.BitsPerPixel)},
        {Tr("Memory:"), bytes(f.Memory)},
        {Tr("Capacity:"), bytes(f.Capacity)},
        {Tr("Largest sealed:"),
         roomText(room.Sealed) +
             (room.Sealed >= 0 ? Fill(Tr(" (with a name of {0} bytes; each further byte of the name takes one)"),
                                      {std::to_string(kTypicalNameBytes)})
                               : std::string())},
        {Tr("Largest plain:"), roomText(room.Plain)},
    };
    // The values in one column, one blank after the longest label.
    std::size_t width = 0;
    for (const auto& line : lines) width = std::max(width, line.first.size());
    // In English the longest labels have 15 characters, so "File:" with 5 is followed by 16 - 5 =
    // 11 blanks and "Largest sealed:" by one.
    for (const auto& [label, value] : lines)
        out << label << std::string(width + 1 - label.size(), ' ') << value << "\n";
}

}  // namespace

void SetupInfo(CLI::App& app, TInfoOptions& options, const TCliContext& context)
{
    CLI::App* info = app.add_subcommand("info", Tr("Show a picture's size, colour depth, memory and capacity"));
    info->add_option("PICTURE", options.Pictures,
                     Tr("BMP or PNG pictures, each described in turn; - reads one from standard input"))
        ->required()
        ->type_name("");
    info->add_flag("--json", options.Json, Tr("print one JSON object per picture, one a line, instead of text"));
    info->footer(Tr(kPassphraseNote));
    // The callback holds references, so options and context must still exist when the command line
    // is parsed.
    info->callback([&options, &context] { RunInfo(options, context); });
}

void RunInfo(const TInfoOptions& options, const TCliContext& context)
{
    RefuseStandardInputTwice(options.Pictures);
    // A separate pass, so that a refused argument late in the list stops the command before any
    // output.
    for (const std::string& picture : options.Pictures) RefusePictureFromTerminal(picture, context);
    if (options.Pictures.size() == 1) {
        Describe(options.Pictures.front(), options.Json, std::cout);
        return;
    }
    bool first = true;
    const std::vector<std::string> failed = RunEachPicture(options.Pictures, [&](const std::string& picture) {
        // Whole or not at all: a picture that fails leaves no half block.
        std::ostringstream block;
        Describe(picture, options.Json, block);
        // first is cleared only once a block has been printed. If the first of three pictures
        // fails, the second therefore starts without a blank line and the third is set apart by
        // one.
        if (!first && !options.Json) std::cout << "\n";
        std::cout << block.str();
        first = false;
    });
    if (failed.empty()) return;
    const std::size_t total = options.Pictures.size();
    // Thrown after the loop, so the blocks of the readable pictures are already out. With three
    // pictures and one failure it says "2 of 3 pictures read; 1 failed", the plural form being
    // chosen by the total.
    throw ECliFailure(Fill(TrN("{0} of {1} picture read; {2} failed: {3}.", "{0} of {1} pictures read; {2} failed: {3}.",
                               total),
                           {std::to_string(total - failed.size()), std::to_string(total), std::to_string(failed.size()),
                            QuotedList(failed)}));
}

}  // namespace korvanta
