#pragma once
// The engine tests' helpers now live in tests/support (korvanta_test_support):
// noise pictures, the recording progress host and the per-slot reference record.

#include "NoisePictures.h"
#include "RecordingHost.h"
#include "ReferenceRecord.h"
