// Fuzz target: the two activations, object import and image import, called
// in process as the host calls them, through the one host model that the
// command-line host and the tests use, with every answer the host gives
// (panel values, refusals, a monitor and the step at which the user aborts)
// drawn from the input.
//
// Input: a fixed block of 8 bytes (activation, ending, host behaviour, which
// point and polygon to refuse), one byte for the monitor (bit 0: offered;
// the rest: the step that answers "abort", 0 none), a fixed block of
// PANEL_ANSWER_BYTES bytes of panel answers, then the map file (for BIL and
// float grids with its companions, as writeFuzzMap splits them).
//
// A rule of the host broken (the model's faults) aborts, and so does what the
// host model leaves to its callers: done and surface only after a whole
// hand-over, no layer for an import that never began, lines sent from the
// last to line 0, float pixels within 0..1, full alpha, a result code from
// the documented set, a failure message that fits its buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostmodel/host_model.h"
#include "fuzz_support.h"
#include "host/activations.h"
#include "host/generation.h"

namespace {

constexpr size_t PANEL_ANSWER_BYTES = 64;
constexpr int32_t FAILURE_BUFFER_BYTES = 32;  // shorter than the longest message, which must be cut

[[noreturn]] void hostSaw(const std::string& what) {
    std::fprintf(stderr, "host records inconsistent: %s\n", what.c_str());
    std::abort();
}

void expect(bool holds, const char* what) {
    if (!holds) hostSaw(what);
}

void expectNoFaults(const HostModel& host) {
    if (!host.faults.empty()) hostSaw(host.faults.front());
}

// The user at the panel: each control keeps what the module set (a user
// pressing OK) or takes a value drawn from the input.
int answerFromInput(HostModel* host, HostPanel* panel) {
    FuzzBytes* answers = static_cast<FuzzBytes*>(host->script.panelUser);
    static const double TYPED[] = {0.0, 1.0, 0.5, 100.0, 50.0, -1.0, 1e-3, 1e9, -1e9, 3.0e38, 101.0};
    for (auto& control : panel->controls) {
        if (control->kind == CONTROL_TEXT) continue;
        const uint8_t mode = takeByte(answers);
        if (control->kind == CONTROL_CHOICE) {
            if ((mode & 1) && !control->lines.empty())
                control->item = static_cast<int32_t>((mode >> 1) % control->lines.size());
            continue;
        }
        if (mode % 4 == 1) {
            control->number = TYPED[(mode >> 2) % (sizeof TYPED / sizeof TYPED[0])];
        } else if (mode % 4 == 2) {
            uint32_t bits = takeU32LE(answers);
            float typed;
            std::memcpy(&typed, &bits, sizeof typed);
            control->number = typed;
        }
    }
    return host->script.confirm ? 1 : 0;
}

void checkObjectImport(const HostModel& host, int answer) {
    expectNoFaults(host);
    for (int32_t i = FAILURE_BUFFER_BYTES; i < FAILURE_BUFFER_BYTES + 8; ++i)
        expect(host.failedBuf[static_cast<size_t>(i)] != 'x', "the canary itself");
    if (answer == AFUNC_BADVERSION) return;
    expect(answer == AFUNC_OK, "activation answered neither 0 nor 1");
    const int r = host.objectLocal.result;
    expect(r == 0 || r == 1 || r == 2 || r == 3 || r == 99, "result code outside the documented set");
    if (r == 1 || r == 2 || (r == 3 && !host.aborted)) expect(host.layerCalls == 0, "layer made for an import that never began");
    if (r == 0) {
        expect(host.doneCalls == 1 && host.surfaceCalls == 1, "success without surface and done");
        for (int32_t tag : host.polygonTag) expect(tag >= 0, "a polygon without its tag");
    } else {
        expect(host.doneCalls == 0 && host.surfaceCalls == 0, "done or surface after a failure");
    }
    if (host.panels.size() == 1) expect(host.panels[0]->destroyed, "panel left undestroyed");
}

void checkImageImport(const HostModel& host, int answer) {
    expectNoFaults(host);
    expect(answer == AFUNC_OK, "image activation answered other than 0");
    const int r = host.imageLocal.result;
    expect(r == 0 || r == 1 || r == 2 || r == 3 || r == 99, "result code outside the documented set");
    if (r == 1 || r == 2 || (r == 3 && !host.aborted)) expect(!host.begun, "image begun for an import that never began");
    for (size_t i = 0; i < host.lineOrder.size(); ++i)
        expect(host.lineOrder[i] == host.height - 1 - static_cast<int>(i), "lines not sent from the last to line 0");
    if (host.protocolDoneCalls) expect(host.localDoneCalls == 1, "protocol done without the local's done");
    if (host.aborted && host.protocolDoneCalls) expect(host.protocolDoneError != 0, "an aborted image closed as whole");
    const uint8_t* p = host.pixels.data();
    if (host.pixelType == LWIMTYP_GREYFP || host.pixelType == LWIMTYP_RGBFP) {
        for (size_t i = 0; i + 4 <= host.pixels.size(); i += 4) {
            float v;
            std::memcpy(&v, p + i, 4);
            expect(v >= 0.0f && v <= 1.0f, "a float pixel outside 0..1");
        }
    }
    if (host.pixelType == LWIMTYP_RGBA32) {
        for (size_t i = 0; i < host.lineOrder.size(); ++i) {
            const size_t row = static_cast<size_t>(host.lineOrder[i]) * static_cast<size_t>(host.width) * 4;
            for (int c = 0; c < host.width; ++c) expect(p[row + 4 * static_cast<size_t>(c) + 3] == 255, "RGBA pixel without full alpha");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const uint8_t which = takeByte(&in);
    const uint8_t endingChoice = takeByte(&in);
    const uint8_t behaviour = takeByte(&in);
    const uint8_t versionChoice = takeByte(&in);
    const uint16_t refusePoint = takeU16LE(&in);
    const uint16_t refusePolygon = takeU16LE(&in);
    const uint8_t monitorChoice = takeByte(&in);
    FuzzBytes answers = takePiece(&in, PANEL_ANSWER_BYTES);

    HostModel host;
    host.script.panelServices = (behaviour & 2) ? "" : MODULE_GENERATION.panelServices;
    host.script.confirm = (behaviour & 1) == 0;
    host.script.panelUser = &answers;
    host.script.atOpen = answerFromInput;
    host.script.answerProtocol = (behaviour & 4) == 0;
    host.script.refusePointAt = refusePoint ? refusePoint - 1 : -1;
    host.script.refusePolygonAt = refusePolygon ? refusePolygon - 1 : -1;
    host.script.offerMonitor = (monitorChoice & 1) != 0;
    host.script.abortAtStep = monitorChoice >> 1;
    host.offerFailureBuffer(FAILURE_BUFFER_BYTES, 'x');

    static const char* const ENDINGS[] = {"dem", "r32", "ter", "bil", "hgt", "pgm", "asc", "flt", "img", "txt"};
    const char* ending = ENDINGS[endingChoice % 10];
    const char* stem = (endingChoice & 0x80) ? "N45W122" : "map";
    const char* path = writeFuzzMap(&in, stem, ending);
    // Mostly the version this build accepts; now and then another.
    const int version = versionChoice == 0xFF ? MODULE_GENERATION.objectImportVersion - 1 : MODULE_GENERATION.objectImportVersion;

    if (which & 1) {
        host.imageLocal.filename = path;
        checkImageImport(host, host.runImageImport(imageImportActivate, version));
    } else {
        host.objectLocal.filename = path;
        checkObjectImport(host, host.runObjectImport(objectImportActivate, version));
    }
    return 0;
}
