#pragma once
// The BMP codec behind TBitmap::LoadFromFile and TBitmap::SaveToFile.

#include <string>

#include "platform/Bitmap.h"

namespace korvanta {

// Reads a whole BMP file into a new bitmap. Throws EInOutError when the file
// cannot be read and EInvalidGraphic, naming the file and the fault, when it is
// not a BMP picture this codec accepts.
TBitmap LoadBmp(const std::string& path);

// Writes the bitmap as a BMP file in its own pixel format. Throws EInOutError
// naming the file.
void SaveBmp(const TBitmap& bitmap, const std::string& path);

}  // namespace korvanta
