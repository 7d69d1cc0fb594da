// The adaptive mesher is not built yet: mesh type 3 fails, and the import
// reports it as a failed import.
#include "mesh.h"

int meshAdaptive(ElevationGrid*, uint32_t, float) { return 0; }
