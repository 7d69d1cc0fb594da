// Progress and abort through the host's monitor, for both imports, in process
// against the host model: a monitor changes nothing the host receives; init,
// steps and done come as the host expects; and the user's abort at every step
// of every phase ends the import with result 3, nothing further handed over,
// the begun image closed, the monitor's done called once, and every block
// released.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "hostmodel/host_model.h"
#include "base/memory.h"
#include "host/activations.h"
#include "map_files.h"

namespace {

// 160 x 160 raw floats (over 64 KiB, so reading takes several blocks) with
// enough relief that the adaptive mesher inserts thousands of vertices.
const std::string& reliefMap() {
    static const std::string path = [] {
        std::vector<float> values;
        for (int r = 0; r < 160; ++r)
            for (int c = 0; c < 160; ++c)
                values.push_back(static_cast<float>(0.5 + 0.25 * std::sin(c * 0.13) * std::cos(r * 0.09) +
                                                    0.2 * std::sin((c + 2 * r) * 0.41)));
        return writeR32("relief.r32", values);
    }();
    return path;
}

void scriptObject(HostModel* host, int meshType, bool monitor, long abortAt) {
    host->script.answers = {{"Mesh density", 30.0}, {"Mesh type", meshType}, {"Max error for Adaptive", 0.0}};
    host->script.offerMonitor = monitor;
    host->script.abortAtStep = abortAt;
    host->objectLocal.filename = reliefMap().c_str();
}

void scriptImage(HostModel* host, int item, bool monitor, long abortAt) {
    host->script.answers = {{"Import As", item}};
    host->script.offerMonitor = monitor;
    host->script.abortAtStep = abortAt;
    host->imageLocal.filename = reliefMap().c_str();
}

void expectWholeMonitor(const HostModel& host, const std::string& name) {
    EXPECT_EQ(host.monitored.initCalls, 1) << name;
    EXPECT_EQ(host.monitored.total, 200u) << name;
    EXPECT_EQ(host.monitored.steps, 200u) << name;
    EXPECT_GE(host.monitored.advancingCalls, 4) << name;
    EXPECT_LE(host.monitored.advancingCalls, 200) << name;
    EXPECT_EQ(host.monitored.doneCalls, 1) << name;
    EXPECT_EQ(host.monitorCalls().substr(0, 5), "init ") << name;
    EXPECT_EQ(host.monitorCalls().substr(host.monitorCalls().size() - 11), "monitorDone") << name;
}

const struct {
    const char* name;
    int meshType;
} MESH_TYPES[] = {{"SmartSplit", 2}, {"Adaptive", 3}};

TEST(Progress, AMonitorChangesNothingTheHostReceives) {
    for (const auto& c : MESH_TYPES) {
        HostModel without;
        scriptObject(&without, c.meshType, false, 0);
        ASSERT_EQ(without.runObjectImport(objectImportActivate, 5), AFUNC_OK) << c.name;
        const auto points = without.points;
        const auto polygons = without.polygons;
        const std::string calls = without.objectCalls();
        EXPECT_EQ(without.monitorCalls(), "") << c.name;

        HostModel with;
        scriptObject(&with, c.meshType, true, 0);
        ASSERT_EQ(with.runObjectImport(objectImportActivate, 5), AFUNC_OK) << c.name;
        EXPECT_EQ(with.objectLocal.result, IPSTAT_OK) << c.name;
        EXPECT_TRUE(with.faults.empty()) << c.name << ": " << with.faults.front();
        EXPECT_EQ(with.objectCalls(), calls) << c.name;
        EXPECT_EQ(with.points, points) << c.name;
        EXPECT_EQ(with.polygons, polygons) << c.name;
        expectWholeMonitor(with, c.name);
    }
    for (int item : {0, 3}) {
        const std::string name = "item " + std::to_string(item);
        HostModel without;
        scriptImage(&without, item, false, 0);
        ASSERT_EQ(without.runImageImport(imageImportActivate, 5), AFUNC_OK) << name;
        HostModel with;
        scriptImage(&with, item, true, 0);
        ASSERT_EQ(with.runImageImport(imageImportActivate, 5), AFUNC_OK) << name;
        EXPECT_EQ(with.imageLocal.result, IPSTAT_OK) << name;
        EXPECT_TRUE(with.faults.empty()) << name << ": " << with.faults.front();
        EXPECT_EQ(with.imageCalls(), without.imageCalls()) << name;
        EXPECT_EQ(with.pixels, without.pixels) << name;
        expectWholeMonitor(with, name);
    }
}

// Where the import stood when the user aborted, as the host saw it.
std::string objectPhaseSeen(const HostModel& host) {
    if (host.panels.empty()) return "reading";
    if (host.layerCalls == 0) return "panel";
    if (host.points.empty()) return "meshing";
    return "handing over";
}

TEST(Progress, ObjectImportAbortsAtEveryStep) {
    for (const auto& c : MESH_TYPES) {
        HostModel whole;
        scriptObject(&whole, c.meshType, true, 0);
        ASSERT_EQ(whole.runObjectImport(objectImportActivate, 5), AFUNC_OK);
        std::set<std::string> phases;
        for (long step = 1; step <= whole.monitored.advancingCalls; ++step) {
            const std::string name = std::string(c.name) + ", abort at step " + std::to_string(step);
            const long live = liveAllocations();
            HostModel host;
            scriptObject(&host, c.meshType, true, step);
            ASSERT_EQ(host.runObjectImport(objectImportActivate, 5), AFUNC_OK) << name;
            // The model refuses any call after the abort but the monitor's done,
            // a result other than 3, and a monitor left without done.
            for (const std::string& f : host.faults) ADD_FAILURE() << name << ": " << f;
            EXPECT_EQ(host.objectLocal.result, IPSTAT_ABORT) << name;
            EXPECT_EQ(host.monitored.advancingCalls, step) << name;
            EXPECT_EQ(host.monitored.doneCalls, 1) << name;
            EXPECT_EQ(host.surfaceCalls + host.doneCalls, 0) << name;
            EXPECT_EQ(host.message(), std::string(128, '#')) << name;
            EXPECT_EQ(liveAllocations(), live) << name;
            phases.insert(objectPhaseSeen(host));
        }
        EXPECT_EQ(phases, (std::set<std::string>{"reading", "meshing", "handing over"})) << c.name;
    }
}

TEST(Progress, ImageImportAbortsAtEveryStep) {
    for (int item : {0, 3}) {
        HostModel whole;
        scriptImage(&whole, item, true, 0);
        ASSERT_EQ(whole.runImageImport(imageImportActivate, 5), AFUNC_OK);
        std::set<std::string> phases;
        for (long step = 1; step <= whole.monitored.advancingCalls; ++step) {
            const std::string name = "item " + std::to_string(item) + ", abort at step " + std::to_string(step);
            const long live = liveAllocations();
            HostModel host;
            scriptImage(&host, item, true, step);
            ASSERT_EQ(host.runImageImport(imageImportActivate, 5), AFUNC_OK) << name;
            for (const std::string& f : host.faults) ADD_FAILURE() << name << ": " << f;
            EXPECT_EQ(host.imageLocal.result, IPSTAT_ABORT) << name;
            EXPECT_EQ(host.monitored.advancingCalls, step) << name;
            EXPECT_EQ(host.monitored.doneCalls, 1) << name;
            EXPECT_EQ(liveAllocations(), live) << name;
            if (host.begun) {
                // Closed with an error, and nothing but the two dones after the abort.
                EXPECT_NE(host.protocolDoneError, 0) << name;
                EXPECT_EQ(host.imageCalls().substr(host.imageCalls().size() - 22), "protocolDone localDone") << name;
                phases.insert("sending lines");
            } else {
                EXPECT_EQ(host.imageCalls(), "") << name;
                phases.insert(host.panels.empty() ? "reading" : "panel");
            }
        }
        EXPECT_EQ(phases, (std::set<std::string>{"reading", "sending lines"})) << item;
    }
}

}  // namespace
