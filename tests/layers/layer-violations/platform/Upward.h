#pragma once
// Fixture of LayerIncludesCatchViolations: the platform reaching the engine.
#include "platform/Errors.h"
#include "engine/Operation.h"
