#include "engine/PictureFacts.h"

#include <algorithm>

#include "engine/Record.h"
#include "platform/Bitmap.h"

namespace korvanta {

TPictureFacts FactsOf(int width, int height, TPixelFormat format)
{
    TPictureFacts facts;
    facts.Width = width;
    facts.Height = height;
    facts.BitsPerPixel = BitsPerPixel(format);
    // 5-5-5 values leave one bit of their 16 unused; the memory counts it.
    const int storedBits = format == TPixelFormat::pf15bit ? 16 : facts.BitsPerPixel;
    facts.Memory = std::int64_t{width} * height * storedBits / 8;
    facts.Capacity = CapacityOf(width, height);
    facts.LargestFile = std::max<std::int64_t>(-1, LargestHideableSize(facts.Capacity));
    return facts;
}

TPictureFacts FactsOf(const TBitmap& bitmap) { return FactsOf(bitmap.Width(), bitmap.Height(), bitmap.PixelFormat()); }

}  // namespace korvanta
