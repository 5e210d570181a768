/*
 * Turns a picture's capacity into the plain and sealed file sizes it can take, and shows each
 * sealing step as a labelled bar over the range 0 to 1.
 */
#include "cli/Sealing.h"

#include "cli/TerminalProgress.h"
#include "cli/Translate.h"

namespace korvanta {

namespace {

const char* LabelOf(TSealStep step)
{
    switch (step) {
    case TSealStep::DerivingKey: return Tr("key");
    case TSealStep::Encrypting: return Tr("sealing");
    case TSealStep::Decrypting: return Tr("opening");
    }
    return "";
}

}  // namespace

TFileRoom RoomFor(std::int32_t capacity, std::size_t nameBytes)
{
    const std::int64_t plain = LargestHideableSize(capacity);
    // A negative bound is reported as -1, while the sealed figure is worked out from the bound as
    // it came.
    return {plain < 0 ? -1 : plain, LargestSealedContent(plain, nameBytes)};
}

void TSealSteps::StepStarted(TSealStep step)
{
    // A new label starts its bar empty.
    host_.SetLabel(LabelOf(step));
    TGauge& gauge = host_.Gauge1();
    gauge.SetMinValue(0);
    gauge.SetMaxValue(1);
}

void TSealSteps::StepFinished(TSealStep) { host_.Gauge1().SetProgress(1); }

}  // namespace korvanta
