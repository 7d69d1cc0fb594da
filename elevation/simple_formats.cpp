// PLACEHOLDER until the simple raster readers land: nothing is recognised.
#include "formats.h"

int readR32Header(const char*, ElevationGrid*, ByteStream*) { return 0; }
int readR32Samples(const char*, ElevationGrid*, ByteStream*) { return 0; }
int readTerragenHeader(const char*, ElevationGrid*, ByteStream*) { return 0; }
int readTerragenSamples(const char*, ElevationGrid*, ByteStream*) { return 0; }
int readHgtHeader(const char*, ElevationGrid*, ByteStream*) { return 0; }
int readPgmHeader(const char*, ElevationGrid*, ByteStream*) { return 0; }
int readPgmSamples(const char*, ElevationGrid*, ByteStream*) { return 0; }
int readPgmNumber(ByteStream*, int* ok) { *ok = 0; return 0; }
