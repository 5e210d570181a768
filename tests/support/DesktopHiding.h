#pragma once
// A file hidden into and revealed from a bitmap in memory the way the desktop
// program does it: the picture made ready for hiding, then the whole record
// laid or read through the engine. The reference that the streamed files and
// the other picture formats are held against.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/Image.h"
#include "engine/Operation.h"
#include "engine/Record.h"
#include "keys/PRNG.h"
#include "platform/Bitmap.h"

namespace korvanta::test {

// The engine's half of a hide: the record laid into a picture already made
// ready for hiding, its progress reported to host.
inline void EmbedRecord(TBitmap& bitmap, const std::string& passphrase, std::string_view storedName,
                        std::span<const std::uint8_t> content, TProgressHost& host)
{
    TKeystream keystream;
    keystream.init_PRNG(passphrase);
    TOperationEngine engine;
    engine.StartWalk(bitmap);
    engine.EmbedFile(bitmap, keystream, host, storedName, content);
    keystream.Close_PRNG();
}

inline void HideAsTheDesktopDoes(TBitmap& bitmap, const std::string& passphrase, std::string_view storedName,
                                 std::span<const std::uint8_t> content)
{
    TSilentProgressHost host;
    TImageProcessEngine().ConvertForHiding(bitmap, host);
    EmbedRecord(bitmap, passphrase, storedName, content, host);
}

// The record the bitmap holds under passphrase; its content only when its
// size field is plausible (DataSize >= 0). fallback draws the size that
// replaces an implausible one (the program's own generator, as the desktop
// program uses, unless a test gives one of its own).
inline TExtractResult RevealAsTheDesktopDoes(const TBitmap& bitmap, const std::string& passphrase,
                                             TFallbackSizeGenerator& fallback = ProgramFallbackSizeGenerator())
{
    TSilentProgressHost host;
    TKeystream keystream;
    keystream.init_PRNG(passphrase);
    TOperationEngine engine(fallback);
    engine.StartWalk(bitmap);
    TExtractResult record = engine.ReadRecordHeader(bitmap, keystream);
    if (record.DataSize >= 0) engine.ExtractContent(bitmap, host, record);
    keystream.Close_PRNG();
    return record;
}

}  // namespace korvanta::test
