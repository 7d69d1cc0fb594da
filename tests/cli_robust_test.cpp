// The command-line host's promises where runs go wrong or get odd input:
// signals while a large file is written (nothing may be left behind),
// answers whose results no float can hold (usage errors that name the
// option; no file ever holds NaN or infinity), --json for names that are not
// UTF-8, the adaptive mesh's density limit in the summary, and the phases of
// the progress bar.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "test_support.h"
#include "tools/terrain_generator.h"

namespace {

// A fresh folder under the test's temporary folder.
std::string freshFolder(const std::string& name) {
    const std::string folder = tempPath(name);
    mkdir(folder.c_str(), 0700);
    return folder;
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

// A map of side x side SRTM samples: 1201 x 1201 as a grid of every sample
// makes an OBJ of some 200 MB, long enough to be caught while it is written.
std::string terrainTile(const std::string& name, uint32_t side) {
    TerrainRecipe recipe;
    recipe.width = recipe.height = side;
    return writeTempFile(name, encodeHgt(generateTerrain(recipe)));
}

#ifdef TERRAVANE_CLI_PATH
pid_t startTerravane(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
        std::string exe = TERRAVANE_CLI_PATH;
        std::vector<std::string> all = {exe};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Polls until a partial output with bytes in it appears in folder: the
// writer is then at work. 0 when the process ended or a minute went by.
int waitForPartialOutput(const std::string& folder, pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
        for (const std::string& name : folderEntries(folder)) {
            struct stat info;
            if (name.find(".partial-") != std::string::npos && stat((folder + "/" + name).c_str(), &info) == 0 &&
                info.st_size > 0)
                return 1;
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// 1 once the process has taken the signal (it is no longer pending).
void waitUntilTaken(pid_t pid, int signal) {
    const std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
    for (int tries = 0; tries < 1000; ++tries) {
        FILE* file = std::fopen(statusPath.c_str(), "r");
        if (!file) return;
        char line[256];
        unsigned long long pending = 0;
        while (std::fgets(line, sizeof line, file)) {
            unsigned long long mask;
            if (std::sscanf(line, "SigPnd: %llx", &mask) == 1 || std::sscanf(line, "ShdPnd: %llx", &mask) == 1)
                pending |= mask;
        }
        std::fclose(file);
        if (!(pending & (1ull << (signal - 1)))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
#endif

}  // namespace

TEST(CliRobust, SignalsWhileWritingLeaveNoFile) {
#ifdef TERRAVANE_CLI_PATH
    const std::string map = terrainTile("N45W122.hgt", 1201);
    struct Case {
        const char* name;
        int first, second;  // second 0: one signal
        int exitStatus;     // with killedBy 0
        int killedBy;       // the signal that ended it, 0 when it exited
    } cases[] = {
        // The writer stops at its next block, removes its file, and the run
        // ends as a cancelled import.
        {"SigintOnce", SIGINT, 0, 4, 0},
        {"Sigterm", SIGTERM, 0, 0, SIGTERM},
        {"Sighup", SIGHUP, 0, 0, SIGHUP},
    };
    for (const Case& c : cases) {
        const std::string folder = freshFolder(std::string("signal-") + c.name);
        pid_t pid = startTerravane({"object", map, "-o", folder + "/big.obj", "--mesh-type", "grid-point",
                                    "--density", "100"});
        ASSERT_GT(pid, 0);
        const int caught = waitForPartialOutput(folder, pid);
        if (caught) kill(pid, c.first);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid) << c.name;
        ASSERT_TRUE(caught) << c.name << ": the run ended before its output was being written";
        if (c.killedBy) {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.name << ": status " << status;
            EXPECT_EQ(WTERMSIG(status), c.killedBy) << c.name;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << c.name << ": status " << status;
            EXPECT_EQ(WEXITSTATUS(status), c.exitStatus) << c.name;
        }
        EXPECT_TRUE(folderEntries(folder).empty()) << c.name << ": left " << joined(folderEntries(folder));
    }
#else
    GTEST_SKIP() << "built without the command-line host";
#endif
}

// A second Ctrl-C, once the first was taken: the first already stops the
// writer within a block, so the second lands either while the run is
// cleaning up (it then ends by SIGINT) or after it ended (status 4). Either
// way nothing is left.
TEST(CliRobust, SecondCtrlCWhileWritingLeavesNoFile) {
#ifdef TERRAVANE_CLI_PATH
    const std::string map = terrainTile("N46W122.hgt", 1201);
    const std::string folder = freshFolder("signal-twice");
    pid_t pid = startTerravane({"object", map, "-o", folder + "/big.obj", "--mesh-type", "grid-point",
                                "--density", "100"});
    ASSERT_GT(pid, 0);
    const int caught = waitForPartialOutput(folder, pid);
    if (caught) {
        kill(pid, SIGINT);
        waitUntilTaken(pid, SIGINT);
        kill(pid, SIGINT);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(caught) << "the run ended before its output was being written";
    const int endedBySigint = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    const int cancelled = WIFEXITED(status) && WEXITSTATUS(status) == 4;
    EXPECT_TRUE(endedBySigint || cancelled) << "status " << status;
    EXPECT_TRUE(folderEntries(folder).empty()) << "left " << joined(folderEntries(folder));
#else
    GTEST_SKIP() << "built without the command-line host";
#endif
}

// Sizes, elevations and printing options whose results no float can hold
// are usage errors naming the option; nothing is written. The last rows are
// the largest answers that can be held: they import, and the file holds
// only finite numbers.
TEST(CliRobust, AnswersBeyondSinglePrecisionAreRefused) {
    const std::string tile = terrainTile("N47W122.hgt", 33);
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        int exitStatus;
        const char* named;  // in the reason; nullptr for a run that succeeds
    } cases[] = {
        {"SizeXBeyondFloat", {"--size-x", "1e40"}, 1, "--size-x"},
        {"SizeZBeyondFloat", {"--size-z", "-4e38"}, 1, "--size-z"},
        {"MaxElevationBeyondFloat", {"--max-elevation", "1e39"}, 1, "--max-elevation"},
        {"MinElevationBeyondFloat", {"--min-elevation", "-1e39"}, 1, "--min-elevation"},
        {"ElevationSpanBeyondFloat", {"--min-elevation", "-3e38", "--max-elevation", "3e38"}, 1,
         "--min-elevation and --max-elevation"},
        {"ExaggerationBeyondFloat", {"--exaggerate", "1e37"}, 1, "--exaggerate"},
        {"FitOfASliver", {"--size-x", "1e-30", "--size-z", "1e-30", "--fit", "1e10"}, 1, "--fit"},
        {"SolidBelowTheLowestFloat", {"--min-elevation", "-3e38", "--solid", "3e38"}, 1, "--solid"},
        {"LargestSizes", {"--size-x", "3e38", "--size-z", "3e38"}, 0, nullptr},
        {"LargestElevations", {"--min-elevation", "-1.5e38", "--max-elevation", "1.5e38"}, 0, nullptr},
    };
    for (const Case& c : cases) {
        const std::string out = tempPath(std::string(c.name) + ".obj");
        std::vector<std::string> args = {"object", tile, "-o", out};
        args.insert(args.end(), c.answers.begin(), c.answers.end());
        CommandResult run = runTerravane(args);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.name << ": " << run.err;
        if (c.named) {
            EXPECT_NE(run.err.find(c.named), std::string::npos) << c.name << ": " << run.err;
            EXPECT_FALSE(fileExists(out)) << c.name;
            continue;
        }
        const std::string text = readWholeFile(out);
        EXPECT_FALSE(text.empty()) << c.name;
        for (const char* bad : {"nan", "inf"}) EXPECT_EQ(text.find(bad), std::string::npos) << c.name << ": " << bad;
    }
}

// --json stays valid JSON for names that are not UTF-8: each byte that
// begins no well-formed sequence is U+FFFD; well-formed names pass as they are.
TEST(CliRobust, JsonReplacesBytesThatAreNotUtf8) {
    const std::string grey = "P2\n3 2\n9\n0 1 2\n3 4 9\n";
    struct Case {
        const char* name;
        std::string fileName;
        std::string shown;  // the input's name as the JSON gives it, decoded
    } cases[] = {
        {"ByteFF", "map\xff.pgm", "map\xef\xbf\xbd.pgm"},
        {"TruncatedSequence", "map\xe6\x97.pgm", "map\xef\xbf\xbd\xef\xbf\xbd.pgm"},
        {"Overlong", "map\xc0\xaf.pgm", "map\xef\xbf\xbd\xef\xbf\xbd.pgm"},
        {"WellFormed", "Z\xc3\xbcrich \xe6\x97\xa5\xe6\x9c\xac.pgm", "Z\xc3\xbcrich \xe6\x97\xa5\xe6\x9c\xac.pgm"},
    };
    for (const Case& c : cases) {
        const std::string map = writeTempFile(c.fileName, grey);
        CommandResult run = runTerravane({"object", map, "-o", tempPath(std::string(c.name) + ".obj"), "--json"});
        EXPECT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
        nlohmann::json summary = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_FALSE(summary.is_discarded()) << c.name << ": not JSON: " << run.out;
        const std::string input = summary["input"];
        EXPECT_EQ(input, map.substr(0, map.size() - c.fileName.size()) + c.shown) << c.name;
    }
}

// An adaptive import that runs out of density before its error bound says
// so; one that reaches its bound, and a grid, do not.
TEST(CliRobust, SummarySaysWhenTheDensityLimitCameFirst) {
    const std::string tile = terrainTile("N48W122.hgt", 129);
    const std::string RAISE = "the density limit was reached first: raise --density to reach the maximum error";
    const std::string HIGHEST = "the density limit was reached first, at the highest density";
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        int reached;       // -1: not an adaptive mesh, no such field
        std::string note;  // in the summary line; "" for none
    } cases[] = {
        {"ExactMeshAtOnePercent", {"--mesh-type", "adaptive", "--density", "1", "--max-error", "0"}, 1, RAISE},
        {"LooseBoundAtFullDensity", {"--mesh-type", "adaptive", "--density", "100", "--max-error", "20"}, 0, ""},
        // Points on the outline bring one triangle each: the whole share of
        // triangles runs out before every node of rough terrain is in.
        {"ExactMeshAtFullDensity", {"--mesh-type", "adaptive", "--density", "100", "--max-error", "0"}, 1, HIGHEST},
        {"Grid", {"--mesh-type", "smart-split", "--density", "1"}, -1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"object", tile, "-o", tempPath(std::string(c.name) + ".obj")};
        args.insert(args.end(), c.answers.begin(), c.answers.end());
        CommandResult line = runTerravane(args);
        ASSERT_EQ(line.exitStatus, 0) << c.name << ": " << line.err;
        EXPECT_EQ(line.out.find("density limit") != std::string::npos, !c.note.empty()) << c.name << ": " << line.out;
        if (!c.note.empty()) {
            EXPECT_NE(line.out.find(c.note), std::string::npos) << c.name << ": " << line.out;
        }
        args.push_back("--json");
        nlohmann::json used = summaryOf(runTerravane(args))["used"];
        if (c.reached < 0) {
            EXPECT_FALSE(used.contains("densityLimitReached")) << c.name << ": " << used.dump();
            continue;
        }
        EXPECT_EQ(used["densityLimitReached"], c.reached == 1) << c.name << ": " << used.dump();
        EXPECT_EQ(used["densityNote"].is_string(), c.reached == 1) << c.name << ": " << used.dump();
        EXPECT_EQ(used["fullGridTriangles"], 2 * 128 * 128) << c.name;
    }
}

// The bar on a pipe with --progress: every phase the host sees, in order,
// writing with its bytes against the total, and a last line that says done.
TEST(CliRobust, ProgressBarNamesThePhasesInOrder) {
    const std::string tile = terrainTile("N49W122.hgt", 257);
    const std::string out = tempPath("phases.ply");
    CommandResult run = runTerravane({"object", tile, "-o", out, "--progress", "--density", "100"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> phases;
    std::string writingLine;
    size_t start = 0;
    while (start < run.err.size()) {
        size_t end = run.err.find_first_of("\r\n", start + 1);
        if (end == std::string::npos) end = run.err.size();
        const std::string drawing = run.err.substr(start, end - start);
        start = end;
        for (const char* phase : {"reading", "building", "receiving", "writing", "done"}) {
            if (drawing.find(std::string("%  ") + phase) == std::string::npos) continue;
            if (phases.empty() || phases.back() != phase) phases.push_back(phase);
            if (std::string(phase) == "writing" && drawing.find(" of ") != std::string::npos) writingLine = drawing;
        }
    }
    EXPECT_EQ(joined(phases), "reading building receiving writing done ") << run.err;
    // A PLY's size is known before it is written: "1.2 of 4.5 MB".
    EXPECT_NE(writingLine.find(" MB"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_NE(run.err.find("100%  done"), std::string::npos) << run.err;

    CommandResult quiet = runTerravane({"object", tile, "-o", out, "--no-progress"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.err.find('['), std::string::npos) << quiet.err;
}
