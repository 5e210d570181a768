#pragma once
// LoadPictureFile: korvanta-cli's way of reading a BMP picture. A regular file
// is mapped into memory and decoded from there, so its bytes are neither
// copied into a buffer of their own nor held twice; anything else (a pipe, a
// device) goes through TBitmap::LoadFromFile. Errors are those of the codec,
// naming the file. (A file truncated by another process while it is being
// decoded ends the program with SIGBUS, as with any mapped file.)

#include <string>

#include "platform/Bitmap.h"

namespace korvanta {

TBitmap LoadPictureFile(const std::string& path);

}  // namespace korvanta
