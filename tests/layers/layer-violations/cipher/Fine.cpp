// Fixture of LayerIncludesCatchViolations: allowed includes only.
#include <cstdint>
#include "cipher/Fine.h"
#include "platform/Errors.h"
