// Helpers shared by the test sources.
#include "test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Gives tests scratch files, byte-exact reads and child processes with captured output. The
// scratch directory's path is held here and stays empty until tempPath first needs it. runProgram
// sends a child's two output streams to files in that directory and reads them back once the child
// has ended.
std::string g_tempDir;

void removeTempDir() {
    if (g_tempDir.empty()) return;
    std::string command = "rm -rf '" + g_tempDir + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", g_tempDir.c_str());
}

}  // namespace

std::string tempPath(const std::string& name) {
    if (g_tempDir.empty()) {
        char pattern[] = "/tmp/terravane-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) std::abort();
        g_tempDir = made;
        // Registered only in the branch that makes the directory, so the cleanup is queued once
        // however many paths are asked for.
        std::atexit(removeTempDir);
    }
    return g_tempDir + "/" + name;
}

std::string writeTempFile(const std::string& name, const std::string& bytes) {
    std::string path = tempPath(name);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    return writeTempFile(name, std::string(bytes.begin(), bytes.end()));
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string fixturesDir() {
    struct stat info;
    std::string dir = TERRAVANE_FIXTURES_DIR;
    // The manifest stands for the whole set: without it the caller gets an empty string.
    if (stat((dir + "/MANIFEST.json").c_str(), &info) != 0) return "";
    return dir;
}

std::vector<float> readOracle(const std::string& fixturePath) {
    std::string bytes = readWholeFile(fixturePath + ".oracle.f32");
    std::vector<float> values(bytes.size() / 4);
    for (size_t i = 0; i < values.size(); ++i) {
        // Little-endian whatever the host: bytes 00 00 80 3F give 0x3F800000, which is 1.0f. The
        // uint8_t casts stop a negative char from smearing its sign over the higher bytes.
        uint32_t bits = uint32_t(uint8_t(bytes[4 * i])) | uint32_t(uint8_t(bytes[4 * i + 1])) << 8 |
                        uint32_t(uint8_t(bytes[4 * i + 2])) << 16 | uint32_t(uint8_t(bytes[4 * i + 3])) << 24;
        std::memcpy(&values[i], &bits, 4);
    }
    return values;
}

CommandResult runProgram(const std::string& program, const std::vector<std::string>& args) {
    CommandResult result{-1, "", ""};
    // Both paths are made before the fork, so parent and child share one directory. The names are
    // fixed, so each run overwrites the last one's output.
    std::string outPath = tempPath("cli-stdout.txt");
    std::string errPath = tempPath("cli-stderr.txt");
    pid_t pid = fork();
    if (pid == 0) {
        FILE* out = std::freopen(outPath.c_str(), "w", stdout);
        FILE* err = std::freopen(errPath.c_str(), "w", stderr);
        if (!out || !err) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        // Reached only when execvp fails. _exit skips the inherited exit handlers, so the child
        // can't delete the parent's scratch directory.
        _exit(127);
    }
    int status = 0;
    // A failed fork or a child ended by a signal leaves exitStatus at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    result.out = readWholeFile(outPath);
    result.err = readWholeFile(errPath);
    return result;
}

CommandResult runTerravane(const std::vector<std::string>& args) {
#ifdef TERRAVANE_CLI_PATH
    return runProgram(TERRAVANE_CLI_PATH, args);
#else
    (void)args;
    return CommandResult{-1, "", ""};
#endif
}

int programOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return 0;
    std::string folders = path;
    for (size_t start = 0; start <= folders.size();) {
        // For "/usr/bin:/bin", end is 8, then 13; start becomes 14, past the size, and the loop
        // stops.
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return 1;
        start = end + 1;
    }
    return 0;
}
