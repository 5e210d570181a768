// Fixture of LayerIncludesCatchViolations: the engine doing its own file I/O
// and reaching a sibling layer it does not build on.
#include <sys/stat.h>
  #  include <unistd.h>
#include "keys/PRNG.h"
#include "seal/Container.h"
