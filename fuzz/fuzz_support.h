// What the fuzz targets share: taking knobs and pieces from the fuzzer's
// bytes, writing them as files with a format's ending, and the whole road of
// a map through the core (header, samples, conditioning, both meshers) with
// the invariants every stage promises checked on the way.
//
// A broken invariant aborts, so libFuzzer reports it like a crash together
// with the input that produced it. Files go to one temporary folder per
// process, removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>

// The fuzzer's input, consumed from the front.
struct FuzzBytes {
    const uint8_t* data;
    size_t size;
};

// 0 once the input is used up.
uint8_t takeByte(FuzzBytes* in);
uint16_t takeU16LE(FuzzBytes* in);
uint32_t takeU32LE(FuzzBytes* in);
// The next min(n, left) bytes as a piece of their own.
FuzzBytes takePiece(FuzzBytes* in, size_t n);

// Writes the bytes to `name` in the temporary folder; answers the full path,
// valid until the next call with the same slot (0..3).
const char* writeFuzzFile(int slot, const char* name, FuzzBytes bytes);
// Removes every file that writeFuzzFile has written, so that a companion file
// left by one input cannot be read by the next.
void removeFuzzFiles();

// Writes one map as the file `stem.ending`. For "bil" and "flt" the input
// carries the companion files too, split by this rule: a 16-bit little-endian
// length and that many bytes of the .hdr file, then a 16-bit length and that
// many bytes of the .prj file (length 0: no .prj), then the data file.
// Answers the data file's path.
const char* writeFuzzMap(FuzzBytes* in, const char* stem, const char* ending);

// Knobs of the meshing stage, taken from the input's first bytes.
struct MeshKnobs {
    int32_t gridType;      // 0..2
    uint32_t gridBudget;   // triangles, 0..4095
    uint32_t adaptiveBudget;  // 0..1023
    float maxError;        // 0..1
};
MeshKnobs takeMeshKnobs(FuzzBytes* in);

// Header, samples, normalisation and hole filling, then the grid mesher and
// the adaptive mesher at the knobs' budgets, checking after each stage what it
// promises; releases everything.
void runElevationRoad(const char* path, const MeshKnobs* knobs);
