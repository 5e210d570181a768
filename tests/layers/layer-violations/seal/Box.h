#pragma once
// Fixture of LayerIncludesCatchViolations: the seal layer reaching the cipher.
#include "platform/FileLayer.h"
#include "cipher/Cryptcon.h"
