// The image import activation, in process against the scripted host: the four
// pixel types line by line, the panel, every way out with its result, a walk
// that makes each allocation of a whole import fail in turn, and the "Fill
// holes" popup of a map with missing samples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "hostmodel/host_model.h"
#include "host/activations.h"
#include "map_files.h"

namespace {

int importImage(HostModel& host, const std::string& path) {
    host.imageLocal.filename = path.c_str();
    return imageImportActivate(12345, HostModel::global, &host.imageLocal, nullptr);
}

// 3 x 2, grey values 0..2: the file's rows are 0 1 2 and 2 1 0. Grey maps are
// stored bottom up, so stored row 0 is the file's last row: 1.0 0.5 0.0.
std::string threeByTwo() {
    static const std::string path = writePgm("three-by-two.pgm", 3, 2, 2, {0, 1, 2, 2, 1, 0});
    return path;
}

std::vector<uint8_t> floatBytes(const std::vector<float>& values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST(ImageImport, PixelTypesSendLineByLine) {
    struct Case {
        const char* name;
        int item;
        int pixelType;
        std::vector<uint8_t> line1, line0;  // line 1 (stored row 0) is sent first
    } cases[] = {
        {"GreyFloat", 0, LWIMTYP_GREYFP, floatBytes({1.0f, 0.5f, 0.0f}), floatBytes({0.0f, 0.5f, 1.0f})},
        {"Grey8", 1, LWIMTYP_GREY8, {255, 127, 0}, {0, 127, 255}},
        {"RgbFloat", 2, LWIMTYP_RGBFP, floatBytes({1, 1, 1, 0.5f, 0.5f, 0.5f, 0, 0, 0}),
         floatBytes({0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1})},
        {"Rgba8", 3, LWIMTYP_RGBA32, {255, 255, 255, 255, 127, 127, 127, 255, 0, 0, 0, 255},
         {0, 0, 0, 255, 127, 127, 127, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        HostModel host;
        host.script.answers = {{"Import As", c.item}};
        EXPECT_EQ(importImage(host, threeByTwo()), AFUNC_OK) << c.name;
        EXPECT_EQ(host.imageLocal.result, IPSTAT_OK) << c.name;
        EXPECT_EQ(host.imageCalls(), "begin setSize sendLine*2 protocolDone localDone") << c.name;
        EXPECT_EQ(host.pixelType, c.pixelType) << c.name;
        EXPECT_EQ(host.width, 3) << c.name;
        EXPECT_EQ(host.height, 2) << c.name;
        EXPECT_EQ(host.lineOrder, (std::vector<int>{1, 0})) << c.name;
        EXPECT_EQ(host.lineBytes(1), c.line1) << c.name;
        EXPECT_EQ(host.lineBytes(0), c.line0) << c.name;
        EXPECT_EQ(host.protocolDoneError, 0) << c.name;
        EXPECT_EQ(host.finishedProtocol, &host.protocol) << c.name;

        ASSERT_EQ(host.panels.size(), 1u) << c.name;
        const HostPanel& panel = *host.panels[0];
        EXPECT_EQ(panel.title, "Terravane Import Options") << c.name;
        // The grey map's step is known: "Terraces" follows the choice.
        ASSERT_EQ(panel.controls.size(), 2u) << c.name;
        EXPECT_EQ(panel.controls[1]->label, "Terraces") << c.name;
        const HostControl& choice = *panel.controls[0];
        EXPECT_EQ(choice.typeName, "ChoiceControl") << c.name;
        EXPECT_EQ(choice.descType, LWT_CHOICE) << c.name;
        EXPECT_EQ(choice.label, "Import As") << c.name;
        EXPECT_EQ(choice.lines, (std::vector<std::string>{"Greyscale floating point", "Greyscale 8-bit",
                                                          "RGB floating point", "RGB 8-bit"}))
            << c.name;
        EXPECT_EQ(choice.vertical, 1) << c.name;
        EXPECT_EQ(choice.setItem, 0) << c.name;
        EXPECT_EQ(panel.openFlags, 3) << c.name;
        EXPECT_TRUE(panel.destroyed) << c.name;
        EXPECT_EQ(host.servicesAsked, std::vector<std::string>{"LWPanelServices 3"}) << c.name;
        EXPECT_TRUE(host.faults.empty()) << c.name;
    }
}

TEST(ImageImport, WaysOut) {
    struct Case {
        const char* name;
        std::string path;
        std::string services;
        bool confirm;
        bool refuseCreate;
        int refuseControlAt;
        int item;
        bool answerProtocol;
        int protocolResult;
        int result;
        bool panelShown;
        const char* imageCalls;
    } cases[] = {
        {"UnknownEnding", writeTempFile("map.xyz", std::string(64, '\0')), "LWPanelServices 3", true, false, -1, 0,
         true, 0, IPSTAT_NOREC, false, ""},
        {"MissingFile", tempPath("nothing-here.pgm"), "LWPanelServices 3", true, false, -1, 0, true, 0, IPSTAT_NOREC,
         false, ""},
        {"ShortGreyMap", writePgm("short.pgm", 3, 2, 255, {1, 2, 3, 4}), "LWPanelServices 3", true, false, -1, 0,
         true, 0, IPSTAT_BADFILE, false, ""},
        {"Cancelled", threeByTwo(), "LWPanelServices 3", false, false, -1, 0, true, 0, IPSTAT_ABORT, true, ""},
        {"NoPanelServices", threeByTwo(), "", true, false, -1, 0, true, 0, IPSTAT_ABORT, false, ""},
        {"OtherGenerationsServices", threeByTwo(), "LWPanelServices 2", true, false, -1, 0, true, 0, IPSTAT_ABORT,
         false, ""},
        {"PanelRefused", threeByTwo(), "LWPanelServices 3", true, true, -1, 0, true, 0, IPSTAT_ABORT, false, ""},
        {"ChoiceRefused", threeByTwo(), "LWPanelServices 3", true, false, 0, 0, true, 0, IPSTAT_ABORT, true, ""},
        {"NoProtocolFloat", threeByTwo(), "LWPanelServices 3", true, false, -1, 0, false, 0, IPSTAT_FAILED, true,
         "begin"},
        {"NoProtocolRgba", threeByTwo(), "LWPanelServices 3", true, false, -1, 3, false, 0, IPSTAT_FAILED, true,
         "begin"},
        {"ProtocolAnswersFailure", threeByTwo(), "LWPanelServices 3", true, false, -1, 1, true, IPSTAT_FAILED,
         IPSTAT_FAILED, true, "begin setSize sendLine*2 protocolDone localDone"},
        {"ItemPastTheList", threeByTwo(), "LWPanelServices 3", true, false, -1, 4, true, 0, IPSTAT_FAILED, true, ""},
        {"NegativeItem", threeByTwo(), "LWPanelServices 3", true, false, -1, -1, true, 0, IPSTAT_FAILED, true, ""},
    };
    for (const Case& c : cases) {
        HostModel host;
        host.script.panelServices = c.services;
        host.script.confirm = c.confirm;
        host.script.refuseCreate = c.refuseCreate;
        host.script.refuseControlAt = c.refuseControlAt;
        host.script.answers = {{"Import As", c.item}};
        host.script.answerProtocol = c.answerProtocol;
        host.script.protocolResult = c.protocolResult;
        EXPECT_EQ(importImage(host, c.path), AFUNC_OK) << c.name;
        EXPECT_EQ(host.imageLocal.result, c.result) << c.name;
        EXPECT_EQ(!host.panels.empty(), c.panelShown) << c.name;
        if (!host.panels.empty()) {
            EXPECT_TRUE(host.panels[0]->destroyed) << c.name;
        }
        // The panel services are asked for once the map has been read, and only then.
        EXPECT_EQ(host.servicesAsked.empty(), c.result == IPSTAT_NOREC || c.result == IPSTAT_BADFILE) << c.name;
        EXPECT_EQ(host.imageCalls(), c.imageCalls) << c.name;
        if (host.finishedProtocol) {
            EXPECT_EQ(host.resultAtLocalDone, c.result) << c.name;
        }
        EXPECT_TRUE(host.faults.empty()) << c.name;
    }
}

// Every allocation of a whole import is made to fail in turn. Nothing is
// begun unless the whole image can be sent: the line buffer comes before the
// host's begin.
TEST(ImageImport, EveryAllocationFailureIsReported) {
    for (int item : {0, 3}) {
        long total = 0;
        {
            HostModel host;
            host.script.answers = {{"Import As", item}};
            failAllocationAt(0);
            ASSERT_EQ(importImage(host, threeByTwo()), AFUNC_OK);
            total = allocationsSince();
            ASSERT_EQ(host.imageLocal.result, IPSTAT_OK);
        }
        for (long n = 1; n <= total + 1; ++n) {
            HostModel host;
            host.script.answers = {{"Import As", item}};
            failAllocationAt(n);
            ASSERT_EQ(importImage(host, threeByTwo()), AFUNC_OK);
            const long attempted = allocationsSince();
            failAllocationAt(0);
            const int result = host.imageLocal.result;
            SCOPED_TRACE("item " + std::to_string(item) + ", failing allocation " + std::to_string(n) + " of " +
                         std::to_string(total));
            EXPECT_TRUE(host.faults.empty());
            if (n > total) {
                EXPECT_LT(attempted, n);
                EXPECT_EQ(result, IPSTAT_OK);
                continue;
            }
            ASSERT_GE(attempted, n);
            if (n == 1) {  // the grid's raster
                EXPECT_EQ(result, IPSTAT_NOREC);
            }
            if (item == 3 && n == total) {  // the line buffer
                EXPECT_EQ(result, IPSTAT_FAILED);
            }
            switch (result) {
                case IPSTAT_NOREC:
                case IPSTAT_BADFILE:
                    EXPECT_TRUE(host.panels.empty());
                    EXPECT_EQ(host.imageCalls(), "");
                    break;
                case IPSTAT_FAILED:
                    EXPECT_EQ(item, 3);
                    EXPECT_EQ(host.imageCalls(), "");
                    break;
                case IPSTAT_OK:
                    EXPECT_EQ(host.imageCalls(), "begin setSize sendLine*2 protocolDone localDone");
                    break;
                default:
                    ADD_FAILURE() << "unexpected result " << result;
            }
        }
    }
}

// A map with missing samples gets "Fill holes" below "Import As". Unanswered
// or answered "Rim mean", every line is the rim-mean fill the import has
// always sent; "Smooth" sends the smooth fill, which differs in the hole only.
TEST(ImageImport, HoleFillPopupChoosesTheFill) {
    const std::string path = writeMapWithHole("hole.r32");
    const std::vector<float> rimMean = conditionedSamples(path, FILL_RIM_MEAN);
    const std::vector<float> smooth = conditionedSamples(path, FILL_SMOOTH);
    ASSERT_EQ(rimMean.size(), 64u);
    size_t differing = 0;
    for (size_t i = 0; i < 64; ++i) differing += rimMean[i] != smooth[i];
    EXPECT_GE(differing, 8u) << "the smooth fill changes the missing samples (one may meet its rim mean)";
    EXPECT_LE(differing, 9u) << "and only those";
    struct Case {
        const char* name;
        bool answered;
        int fillItem;
        const std::vector<float>* expected;
    } cases[] = {
        {"Unanswered", false, 0, &rimMean},
        {"RimMean", true, 0, &rimMean},
        {"Smooth", true, 1, &smooth},
        // An image has a pixel for every cell: its popup ends before the
        // objects' "Leave open", and an item past it keeps the rim means.
        {"ItemOfTheObjectsOnly", true, 2, &rimMean},
    };
    for (const Case& c : cases) {
        HostModel host;
        host.script.answers = {{"Import As", 0}};
        if (c.answered) host.script.answers["Fill holes"] = c.fillItem;
        EXPECT_EQ(importImage(host, path), AFUNC_OK) << c.name;
        EXPECT_EQ(host.imageLocal.result, IPSTAT_OK) << c.name;
        EXPECT_TRUE(host.faults.empty()) << c.name;
        ASSERT_EQ(host.panels.size(), 1u) << c.name;
        const HostPanel& panel = *host.panels[0];
        ASSERT_EQ(panel.controls.size(), 2u) << c.name;
        EXPECT_EQ(panel.controls[0]->label, "Import As") << c.name;
        const HostControl& popup = *panel.controls[1];
        EXPECT_EQ(popup.typeName, "PopupControl") << c.name;
        EXPECT_EQ(popup.label, "Fill holes") << c.name;
        EXPECT_EQ(popup.lines, (std::vector<std::string>{"Rim mean", "Smooth"})) << c.name;
        EXPECT_EQ(popup.setItem, 0) << c.name;
        EXPECT_EQ(host.gets, (std::vector<std::string>{"Import As", "Fill holes"})) << c.name;
        ASSERT_EQ(host.height, 8) << c.name;
        for (int row = 0; row < 8; ++row) {
            const std::vector<float> stored(c.expected->begin() + row * 8, c.expected->begin() + row * 8 + 8);
            EXPECT_EQ(host.lineBytes(7 - row), floatBytes(stored)) << c.name << " stored row " << row;
        }
    }
    // Without missing samples there is no "Fill holes" (the grey map's
    // step gives it "Terraces").
    HostModel host;
    host.script.answers = {{"Import As", 0}, {"Fill holes", 1}};
    EXPECT_EQ(importImage(host, threeByTwo()), AFUNC_OK);
    ASSERT_EQ(host.panels.size(), 1u);
    EXPECT_EQ(host.panels[0]->controls.size(), 2u);
    EXPECT_EQ(host.gets, (std::vector<std::string>{"Import As", "Terraces"}));
    EXPECT_EQ(host.lineBytes(1), floatBytes({1.0f, 0.5f, 0.0f}));
}

// A host that refuses the popup gets the answer of a cancel: nothing begun.
TEST(ImageImport, HoleFillPopupRefused) {
    HostModel host;
    host.script.refuseControlAt = 1;
    EXPECT_EQ(importImage(host, writeMapWithHole("hole-refused.r32")), AFUNC_OK);
    EXPECT_EQ(host.imageLocal.result, IPSTAT_ABORT);
    EXPECT_EQ(host.imageCalls(), "");
    ASSERT_EQ(host.panels.size(), 1u);
    EXPECT_EQ(host.panels[0]->openFlags, -1);
    EXPECT_TRUE(host.panels[0]->destroyed);
    EXPECT_TRUE(host.faults.empty());
}

}  // namespace
