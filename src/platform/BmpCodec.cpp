#include "platform/BmpCodec.h"

#include "platform/Errors.h"

namespace korvanta {

TBitmap LoadBmp(const std::string& path)
{
    throw EInvalidOperation("Cannot read \"" + path + "\": BMP loading is not built yet.");
}

void SaveBmp(const TBitmap&, const std::string& path)
{
    throw EInvalidOperation("Cannot write \"" + path + "\": BMP saving is not built yet.");
}

}  // namespace korvanta
