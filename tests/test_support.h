// Helpers shared by the test sources: temporary files, the fixtures folder of
// real elevation files, and running the command-line host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh temporary folder for this test process; files written there are
// removed at exit.
std::string tempPath(const std::string& name);
// Writes bytes to a file under the temporary folder and answers its path.
std::string writeTempFile(const std::string& name, const std::string& bytes);
std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes);
std::string readWholeFile(const std::string& path);

// The folder of real elevation files with independent readings, or "" when it
// is absent (a user's fresh clone). Tests that need it GTEST_SKIP with a
// message.
std::string fixturesDir();
#define REQUIRE_FIXTURES()                                                                   \
    do {                                                                                      \
        if (fixturesDir().empty())                                                            \
            GTEST_SKIP() << "../shared/fixtures is absent: real-file agreement not checked";  \
    } while (0)

// The independent reading beside a fixture: width * height float32 values,
// little-endian, row 0 the northern row, NaN where missing.
std::vector<float> readOracle(const std::string& fixturePath);

struct CommandResult {
    int exitStatus;     // the process's exit status, or -1 when it did not exit normally
    std::string out;    // standard output
    std::string err;    // standard error
};
// Runs the command-line host with the given arguments (no shell involved).
CommandResult runTerravane(const std::vector<std::string>& args);
// Runs a program found on the PATH (GDAL's tools, for independent readings).
CommandResult runProgram(const std::string& program, const std::vector<std::string>& args);
// 1 when the PATH holds an executable of that name.
int programOnPath(const std::string& program);
