// The object import's options panel: its three variants (controls, texts,
// labels, initial values), reading back with the scale division and the
// density and error clamps, cancel, and a host without panel services or one
// that refuses the panel or a control; the "Fill holes" popup, shown only for
// a map with missing samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "elevation/condition.h"
#include "elevation/grid.h"
#include "elevation/terraces.h"
#include "hostmodel/host_model.h"
#include "host/panel.h"

namespace {

// Runs the import options panel against a modelled host and checks what it showed, what it read
// back and what it wrote. The flow is the same throughout: a fresh HostModel takes a script of
// answers keyed by control label, the panel gets only HostModel::global, and the test then reads
// the records from the local host, which therefore has to exist before the call. Results arrive in
// two places, the ImportOptions and the elevation range of the grid. Grids made here are zeroed
// apart from the four arguments, so raster is null and neither holes nor a terrace step are known
// until a test attaches a raster.
ElevationGrid gridWith(uint8_t realSizes, uint8_t realElevation, float minElevation, float maxElevation) {
    ElevationGrid grid{};
    grid.hasRealWorldSizes = realSizes;
    grid.hasRealWorldElevation = realElevation;
    grid.minElevation = minElevation;
    grid.maxElevation = maxElevation;
    return grid;
}

// Initialised by position, so the order of fields in ImportOptions matters here. Density and error
// are fractions where the panel shows percent: 0.1 appears as 10 and 0.01 as 1. The mesh type 2 is
// the position of the smart split entry in MESH_ITEMS.
const ImportOptions PROPOSED = {5000.0f, 3000.0f, 0.1f, 0.01f, 2, FILL_RIM_MEAN, TERRACES_KEEP};

// The position of an item is the power of ten to divide by: item 2 turns a size of 5000 into 50,
// and item 0 leaves it alone. Reordering the list would change what an answer means.
const std::vector<std::string> SCALE_ITEMS = {"Fixed", "1/10th", "1/100th", "1/1000th", "1/10000th"};
// The chosen position goes into options.meshType unchanged, so an answer of 3 (Adaptive) is stored
// as 3.
const std::vector<std::string> MESH_ITEMS = {"Grid - point sampling", "Grid - bilinear sampling",
                                             "Grid - BS and smart split", "Adaptive"};

// One control as the panel should create it. The value is in the panel's units, so percent rather
// than a fraction, and for a choice it is the index of the selected item.
struct ExpectedControl {
    std::string typeName;
    std::string label;
    std::vector<std::string> lines;  // text lines or items
    double value;                    // initial value; ignored for text
};

// Lists the controls in creation order, because the test compares them index by index. The numbers
// repeat PROPOSED, the elevation range -12.5 to 880 and the count 2880000 that the variants test
// passes in; changing one side means changing the other.
std::vector<ExpectedControl> expectedControls(const std::vector<std::string>& intro, const std::string& scaleLabel) {
    std::vector<ExpectedControl> controls = {
        {"TextControl", "", intro, 0},
        {"FloatControl", "Size X", {}, 5000},
        {"FloatControl", "Size Z", {}, 3000},
        {"FloatControl", "Minimum Elevation", {}, -12.5},
        {"FloatControl", "Maximum Elevation", {}, 880},
    };
    // An empty label stands for the variant without a scale, which leaves 9 controls instead of
    // 10. The scale starts at item 0, so a plain OK divides nothing.
    if (!scaleLabel.empty()) controls.push_back({"ChoiceControl", scaleLabel, SCALE_ITEMS, 0});
    controls.push_back({"ChoiceControl", "Mesh type", MESH_ITEMS, 2});
    controls.push_back({"PercentControl", "Max error for Adaptive", {}, 1});
    controls.push_back({"PercentControl", "Mesh density", {}, 10});
    controls.push_back({"TextControl", "", {"Polygons in a full size grid mesh: 2880000"}, 0});
    return controls;
}

// Maps the control's type name to the descriptor type the host should have been given. A percent
// control is described as a range; whatever is not named here counts as a float control.
int32_t descriptorType(const std::string& typeName) {
    if (typeName == "TextControl") return LWT_TEXT;
    if (typeName == "ChoiceControl") return LWT_CHOICE;
    if (typeName == "PercentControl") return LWT_RANGE;
    return LWT_FLOAT_CONTROL;
}

// Real sizes decide before real elevation: the flags 1,1 and 1,0 both give the "Scale" variant,
// and "Vertical scale" appears only for 0,1.
TEST(Panel, VariantsShowTheirControlsAndKeepValuesOnPlainOk) {
    struct Case {
        const char* name;
        uint8_t realSizes, realElevation;
        std::vector<std::string> intro;
        std::string scaleLabel;
    } cases[] = {
        {"Sizes", 1, 1,
         {"This elevation map has real world sizes.", "Scale will be applied to all sizes."}, "Scale"},
        {"SizesWinsOverElevation", 1, 0,
         {"This elevation map has real world sizes.", "Scale will be applied to all sizes."}, "Scale"},
        {"Elevation", 0, 1,
         {"This elevation map has real world elevation.", "Vertical scale will be applied to the elevation."},
         "Vertical scale"},
        {"Plain", 0, 0, {"This elevation map has no real world sizes."}, ""},
    };
    for (const Case& c : cases) {
        HostModel host;
        ElevationGrid grid = gridWith(c.realSizes, c.realElevation, -12.5f, 880.0f);
        // A copy for each case, since the panel writes its results into the options it is given.
        ImportOptions options = PROPOSED;
        EXPECT_NE(runImportOptionsPanel(HostModel::global, &grid, 2880000, &options), 0) << c.name;

        // Has to stop the test when it fails, because the next line takes the first panel. The
        // record stays readable after the panel itself has been destroyed.
        ASSERT_EQ(host.panels.size(), 1u) << c.name;
        const HostPanel& panel = *host.panels[0];
        EXPECT_EQ(panel.title, "Terravane Import Options") << c.name;
        EXPECT_EQ(panel.openFlags, 3) << c.name;
        EXPECT_TRUE(panel.destroyed) << c.name;
        const std::vector<ExpectedControl> expected = expectedControls(c.intro, c.scaleLabel);
        // The loop below indexes both lists with one counter, so a difference in length must end
        // the test here.
        ASSERT_EQ(panel.controls.size(), expected.size()) << c.name;
        for (size_t i = 0; i < expected.size(); ++i) {
            const HostControl& got = *panel.controls[i];
            const ExpectedControl& want = expected[i];
            SCOPED_TRACE(std::string(c.name) + " control " + std::to_string(i) + " " + want.label);
            EXPECT_EQ(got.typeName, want.typeName);
            EXPECT_EQ(got.label, want.label);
            EXPECT_EQ(got.descType, descriptorType(want.typeName));
            EXPECT_EQ(got.lines, want.lines);
            // The expected value of a choice is an item index and is found in the item field, not
            // in number, which is why the number comparison further down leaves choices out.
            if (want.typeName == "ChoiceControl") {
                EXPECT_EQ(got.vertical, 1);
                EXPECT_EQ(got.item, static_cast<int32_t>(want.value));
            }
            if (want.typeName == "PercentControl") {
                // The range is what the control shows, not a guarantee about what comes back: the
                // clamping test feeds 150 and -5 through the same controls.
                EXPECT_EQ(got.rangeWidth, 0);
                EXPECT_EQ(got.rangeMin, 0);
                EXPECT_EQ(got.rangeMax, 100);
            }
            if (want.typeName == "TextControl") {
                EXPECT_FALSE(got.hasValue);
            } else {
                EXPECT_TRUE(got.hasValue);
                if (want.typeName != "ChoiceControl") {
                    // Compared exactly, so the percent must come out as a whole 10. The float 0.1
                    // widened to double and multiplied by 100 would give about 10.00000015 and
                    // fail.
                    EXPECT_EQ(got.number, want.value);
                }
            }
        }
        // Reading follows a different order from display: mesh type, error and density are shown
        // in that order but read as density, error and mesh type. The whole list is compared, so a
        // control read twice or left out also fails.
        std::vector<std::string> readOrder = {"Size X", "Size Z", "Minimum Elevation", "Maximum Elevation"};
        if (!c.scaleLabel.empty()) readOrder.push_back(c.scaleLabel);
        readOrder.insert(readOrder.end(), {"Mesh density", "Max error for Adaptive", "Mesh type"});
        EXPECT_EQ(host.gets, readOrder) << c.name;

        // OK without changes gives the proposal back.
        EXPECT_EQ(options.meshSizeX, 5000.0f) << c.name;
        EXPECT_EQ(options.meshSizeZ, 3000.0f) << c.name;
        // Density and error went to percent and back, from 0.1 to 10 to 0.1, so these two allow a
        // few units of rounding where the sizes must match exactly.
        EXPECT_FLOAT_EQ(options.density, 0.1f) << c.name;
        EXPECT_FLOAT_EQ(options.maxError, 0.01f) << c.name;
        EXPECT_EQ(options.meshType, 2) << c.name;
        EXPECT_EQ(grid.minElevation, -12.5f) << c.name;
        EXPECT_EQ(grid.maxElevation, 880.0f) << c.name;
        // Comparing the whole list also shows that the panel services are asked for once and that
        // no other service is requested.
        EXPECT_EQ(host.servicesAsked, std::vector<std::string>{"LWPanelServices 3"}) << c.name;
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(host.faults.empty()) << c.name << ": " << host.faults.front();
    }
}

// With real sizes the scale divides both sizes and both elevations; with real elevation alone it
// divides only the elevations. Item 3 on the vertical scale turns 2500 into 2.5 and leaves Size X
// at 5000. The plain case scripts an answer for a control that is not shown, which must have no
// effect.
TEST(Panel, ScaleDividesWhatTheVariantSays) {
    struct Case {
        const char* name;
        uint8_t realSizes, realElevation;
        const char* scaleLabel;
        int scaleItem;
        float sizeX, sizeZ, minElevation, maxElevation;  // expected
    } cases[] = {
        {"SizesHundredth", 1, 0, "Scale", 2, 50.0f, 30.0f, -1.0f, 25.0f},
        {"SizesFixed", 1, 0, "Scale", 0, 5000.0f, 3000.0f, -100.0f, 2500.0f},
        {"SizesTenThousandth", 1, 1, "Scale", 4, 0.5f, 0.3f, -0.01f, 0.25f},
        {"ElevationThousandth", 0, 1, "Vertical scale", 3, 5000.0f, 3000.0f, -0.1f, 2.5f},
        {"PlainHasNoScale", 0, 0, "Scale", 3, 5000.0f, 3000.0f, -100.0f, 2500.0f},
    };
    for (const Case& c : cases) {
        HostModel host;
        host.script.answers = {{c.scaleLabel, c.scaleItem},    {"Size X", 5000},  {"Size Z", 3000},
                               {"Minimum Elevation", -100},     {"Maximum Elevation", 2500},
                               {"Mesh type", 3}};
        // The starting range 0 to 1 and the sizes of 20 below differ from every scripted answer,
        // so the expected results can only come from values read back.
        ElevationGrid grid = gridWith(c.realSizes, c.realElevation, 0.0f, 1.0f);
        ImportOptions options = {20.0f, 20.0f, 0.1f, 0.01f, 2, FILL_RIM_MEAN, TERRACES_KEEP};
        ASSERT_NE(runImportOptionsPanel(HostModel::global, &grid, 100, &options), 0) << c.name;
        EXPECT_FLOAT_EQ(options.meshSizeX, c.sizeX) << c.name;
        EXPECT_FLOAT_EQ(options.meshSizeZ, c.sizeZ) << c.name;
        EXPECT_FLOAT_EQ(grid.minElevation, c.minElevation) << c.name;
        EXPECT_FLOAT_EQ(grid.maxElevation, c.maxElevation) << c.name;
        EXPECT_EQ(options.meshType, 3) << c.name;
        EXPECT_TRUE(host.faults.empty()) << c.name;
    }
    // The plain variant once more, now looking at the controls themselves: neither scale label may
    // exist, and looking up a label that was not created gives null.
    HostModel host;
    ElevationGrid grid = gridWith(0, 0, 0.0f, 1.0f);
    ImportOptions options = PROPOSED;
    runImportOptionsPanel(HostModel::global, &grid, 100, &options);
    EXPECT_EQ(host.control("Scale"), nullptr);
    EXPECT_EQ(host.control("Vertical scale"), nullptr);
}

// The two limits differ at the low end: zero, negative and NaN answers give a density of 0.01 but
// an error of 0. Positive percents under 1 are kept, so 0.1 becomes 0.001. An answer of 1e-44
// divided by 100 is below the smallest float and would round to zero; the expected density is the
// smallest positive float instead.
TEST(Panel, DensityAndErrorAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        double densityPercent, errorPercent;
        float density, maxError;
    } cases[] = {
        {"Zero", 0, 0, 0.01f, 0.0f},
        {"Hundred", 100, 100, 1.0f, 1.0f},
        {"AboveHundred", 150, 250, 1.0f, 1.0f},
        {"Negative", -5, -5, 0.01f, 0.0f},
        // Any positive percent is honoured: the proposal for maps above 100M
        // grid triangles (0.1 %) was built at 1 %.
        {"BelowOnePercentOfDensity", 0.5, 0.5, 0.005f, 0.005f},
        {"LargestMapsProposal", 0.1, 0.1, 0.001f, 0.001f},
        {"TooSmallForAFraction", 1e-44, 0, std::numeric_limits<float>::denorm_min(), 0.0f},
        {"Inside", 37.5, 2.5, 0.375f, 0.025f},
        // Not a number lands on the minimum: a NaN density would make the
        // triangle budget an undefined conversion.
        {"NotANumber", nan, nan, 0.01f, 0.0f},
    };
    for (const Case& c : cases) {
        HostModel host;
        host.script.answers = {{"Mesh density", c.densityPercent}, {"Max error for Adaptive", c.errorPercent}};
        ElevationGrid grid = gridWith(0, 0, 0.0f, 1.0f);
        ImportOptions options = PROPOSED;
        ASSERT_NE(runImportOptionsPanel(HostModel::global, &grid, 100, &options), 0) << c.name;
        // Exact equality is needed here. A comparison that allows a few units in the last place
        // would accept zero for the smallest positive float, the very difference one of the cases
        // is about.
        EXPECT_EQ(options.density, c.density) << c.name;
        EXPECT_EQ(options.maxError, c.maxError) << c.name;
    }
}

// The count is a signed 32-bit number, so 2147483647 is the longest text the line has to hold, and
// zero must still be printed.
TEST(Panel, StatusLineShowsTheFullGridCount) {
    struct Case {
        const char* name;
        int32_t count;
        const char* line;
    } cases[] = {
        {"Srtm3", 2880000, "Polygons in a full size grid mesh: 2880000"},
        {"Largest", 2147483647, "Polygons in a full size grid mesh: 2147483647"},
        {"None", 0, "Polygons in a full size grid mesh: 0"},
    };
    for (const Case& c : cases) {
        HostModel host;
        ElevationGrid grid = gridWith(0, 0, 0.0f, 1.0f);
        ImportOptions options = PROPOSED;
        runImportOptionsPanel(HostModel::global, &grid, c.count, &options);
        // Guards the call to back() below, which is undefined on an empty list.
        ASSERT_FALSE(host.panel()->controls.empty()) << c.name;
        EXPECT_EQ(host.panel()->controls.back()->lines, std::vector<std::string>{c.line}) << c.name;
        EXPECT_TRUE(host.faults.empty()) << c.name;  // the lines were still there when the panel opened
    }
}

// Cancel, missing services and a host that refuses the panel or a control all
// answer 0 and change nothing; a panel that was created is destroyed.
TEST(Panel, NoAnswerChangesNothing) {
    // refuseControlAt is a zero-based index and -1 refuses nothing. The controls column is what
    // was created before the refusal: refusing index 2 leaves the text and Size X, so 2. Index 9
    // is the status line because the grid below has real sizes and therefore 10 controls.
    struct Case {
        const char* name;
        std::string services;
        bool confirm;
        bool refuseCreate;
        int refuseControlAt;
        size_t panels, controls;
        bool opened;
    } cases[] = {
        {"Cancel", "LWPanelServices 3", false, false, -1, 1, 10, true},
        {"NoServices", "", true, false, -1, 0, 0, false},
        {"OtherGenerationsServices", "LWPanelServices 2", true, false, -1, 0, 0, false},
        {"CreateRefused", "LWPanelServices 3", true, true, -1, 0, 0, false},
        {"FirstControlRefused", "LWPanelServices 3", true, false, 0, 1, 0, false},
        {"SizeZRefused", "LWPanelServices 3", true, false, 2, 1, 2, false},
        {"StatusLineRefused", "LWPanelServices 3", true, false, 9, 1, 9, false},
    };
    for (const Case& c : cases) {
        HostModel host;
        host.script.panelServices = c.services;
        host.script.confirm = c.confirm;
        host.script.refuseCreate = c.refuseCreate;
        host.script.refuseControlAt = c.refuseControlAt;
        // These answers differ from the proposal and the grid's range, so a value written in spite
        // of the 0 answer would show in the comparisons below.
        host.script.answers = {{"Size X", 1}, {"Mesh density", 50}, {"Minimum Elevation", 7}};
        ElevationGrid grid = gridWith(1, 1, -12.5f, 880.0f);
        ElevationGrid before = grid;
        ImportOptions options = PROPOSED;
        EXPECT_EQ(runImportOptionsPanel(HostModel::global, &grid, 100, &options), 0) << c.name;
        // Comparing bytes covers the fields no expectation names, so a field added to the options
        // later is included as well.
        EXPECT_EQ(std::memcmp(&options, &PROPOSED, sizeof options), 0) << c.name;
        EXPECT_EQ(std::memcmp(&grid, &before, sizeof grid), 0) << c.name;
        // The controls are not read at all unless the panel was confirmed; restoring old values
        // after reading would not pass.
        EXPECT_TRUE(host.gets.empty()) << c.name;
        ASSERT_EQ(host.panels.size(), c.panels) << c.name;
        // Without services, or when creation is refused, there is no panel record to look at.
        if (c.panels) {
            EXPECT_EQ(host.panel()->controls.size(), c.controls) << c.name;
            // An openFlags of -1 marks a panel that was never opened. A refused control must stop
            // the panel before opening, while a cancelled one was opened.
            EXPECT_EQ(host.panel()->openFlags != -1, c.opened) << c.name;
            EXPECT_TRUE(host.panel()->destroyed) << c.name;
        }
        EXPECT_TRUE(host.faults.empty()) << c.name;
    }
}

// A map with missing samples gets "Fill holes" before the status line, read
// last; the answer chooses the fill. A raster without missing samples, or
// none at all, gives the panel of the other tests.
TEST(Panel, HoleFillPopupOnlyForMapsWithHoles) {
    // Items 0, 1 and 2 stand for rim mean, smooth and open. An index past the list, 7 here, falls
    // back to the rim mean. The last case scripts an answer although the popup is absent and
    // expects no fill to be written.
    struct Case {
        const char* name;
        uint8_t realSizes;
        uint8_t hasNodata;
        bool answered;
        double item;
        bool popup;
        int32_t fill;
    } cases[] = {
        {"HolesPlainOk", 0, 1, false, 0, true, FILL_RIM_MEAN},
        {"HolesSizesSmooth", 1, 1, true, 1, true, FILL_SMOOTH},
        {"HolesRimMeanAnswered", 0, 1, true, 0, true, FILL_RIM_MEAN},
        {"HolesLeftOpen", 0, 1, true, 2, true, FILL_OPEN},
        {"HolesItemPastTheList", 0, 1, true, 7, true, FILL_RIM_MEAN},
        {"NoHoles", 1, 0, true, 1, false, FILL_RIM_MEAN},
    };
    for (const Case& c : cases) {
        HostModel host;
        // Without a scripted answer the popup returns the item the panel set, which tests the
        // default apart from an explicit answer of 0.
        if (c.answered) host.script.answers = {{"Fill holes", c.item}};
        ElevationRaster raster{};
        raster.hasNodata = c.hasNodata;
        ElevationGrid grid = gridWith(c.realSizes, c.realSizes, -12.5f, 880.0f);
        // The grid only points at the local raster, which therefore has to outlive the panel call.
        grid.raster = &raster;
        ImportOptions options = PROPOSED;
        options.holeFill = -1;  // the panel writes it only when it shows the popup
        ASSERT_NE(runImportOptionsPanel(HostModel::global, &grid, 2880000, &options), 0) << c.name;
        const HostPanel& panel = *host.panels[0];
        const size_t today = c.realSizes ? 10 : 9;  // the controls of a map without holes
        ASSERT_EQ(panel.controls.size(), today + (c.popup ? 1 : 0)) << c.name;
        EXPECT_EQ(panel.controls.back()->lines, std::vector<std::string>{"Polygons in a full size grid mesh: 2880000"})
            << c.name;
        EXPECT_EQ(host.gets.back(), c.popup ? "Fill holes" : "Mesh type") << c.name;
        EXPECT_EQ(options.holeFill, c.popup ? c.fill : -1) << c.name;
        EXPECT_TRUE(host.faults.empty()) << c.name;
        if (!c.popup) {
            EXPECT_EQ(host.control("Fill holes"), nullptr) << c.name;
            continue;
        }
        // Second from the end, as the status line stays last; the control before the popup is the
        // mesh density.
        const HostControl& popup = *panel.controls[panel.controls.size() - 2];
        EXPECT_EQ(popup.typeName, "PopupControl") << c.name;
        EXPECT_EQ(popup.label, "Fill holes") << c.name;
        EXPECT_EQ(popup.descType, LWT_CHOICE) << c.name;
        EXPECT_EQ(popup.vertical, 0) << c.name << ": the popup's width";
        // The extra parentheses keep the commas between the braces from being taken as separators
        // of macro arguments.
        EXPECT_EQ(popup.lines, (std::vector<std::string>{"Rim mean", "Smooth", "Leave open"})) << c.name;
        EXPECT_TRUE(popup.hasValue) << c.name;
        // The initial item is 0 although options.holeFill came in as -1, so the popup's start does
        // not follow the options.
        EXPECT_EQ(popup.setItem, 0) << c.name;
        EXPECT_EQ(panel.controls[panel.controls.size() - 3]->label, "Mesh density") << c.name;
    }
}

// A host that refuses the popup gets the answer of a cancel, as for any other
// control; a cancelled panel with the popup changes nothing.
TEST(Panel, HoleFillPopupRefusedOrCancelled) {
    // The plain variant has 9 controls, and the popup makes 10. It sits at index 8, after density
    // at 7 and before the status line at 9, hence 8 controls when it is refused.
    for (bool refuse : {true, false}) {
        HostModel host;
        host.script.refuseControlAt = refuse ? 8 : -1;
        // The refusing host would confirm, so the 0 answer in that round can come only from the
        // refusal; the other round refuses nothing and cancels.
        host.script.confirm = refuse;
        host.script.answers = {{"Fill holes", 1}};
        ElevationRaster raster{};
        raster.hasNodata = 1;
        ElevationGrid grid = gridWith(0, 0, 0.0f, 1.0f);
        grid.raster = &raster;
        ImportOptions options = PROPOSED;
        EXPECT_EQ(runImportOptionsPanel(HostModel::global, &grid, 100, &options), 0) << refuse;
        EXPECT_EQ(std::memcmp(&options, &PROPOSED, sizeof options), 0) << refuse;
        EXPECT_EQ(host.panel()->controls.size(), refuse ? 8u : 10u) << refuse;
        EXPECT_EQ(host.panel()->openFlags, refuse ? -1 : 3) << refuse;
        EXPECT_TRUE(host.panel()->destroyed) << refuse;
        EXPECT_TRUE(host.gets.empty()) << refuse;
    }
}

// "Terraces" is offered only for a map whose step is known, after "Fill
// holes" where both are shown, and read last; "Keep" unless item 1.
TEST(Panel, TerracesPopupOnlyWithAStep) {
    // The popup depends on the step alone: the last case has holes but a step of 0, and its
    // scripted answer must leave terraces at -1. Item 5, past the list, counts as keep.
    struct Case {
        const char* name;
        double step;
        uint8_t hasNodata;
        double item;
        bool popup;
        int32_t terraces;
    } cases[] = {
        {"StepSmooth", 0.001, 0, 1, true, TERRACES_SMOOTH},
        {"StepKeep", 0.001, 0, 0, true, TERRACES_KEEP},
        {"StepAndHoles", 0.5, 1, 1, true, TERRACES_SMOOTH},
        {"StepItemPastTheList", 0.001, 0, 5, true, TERRACES_KEEP},
        {"NoStep", 0.0, 1, 1, false, -1},
    };
    for (const Case& c : cases) {
        HostModel host;
        host.script.answers = {{"Terraces", c.item}};
        ElevationRaster raster{};
        raster.hasNodata = c.hasNodata;
        raster.terraceStep = c.step;
        ElevationGrid grid = gridWith(0, 0, 0.0f, 1.0f);
        grid.raster = &raster;
        ImportOptions options = PROPOSED;
        options.terraces = -1;  // written only when the popup is shown
        ASSERT_NE(runImportOptionsPanel(HostModel::global, &grid, 100, &options), 0) << c.name;
        EXPECT_EQ(options.terraces, c.terraces) << c.name;
        const HostControl* popup = host.control("Terraces");
        if (!c.popup) {
            EXPECT_EQ(popup, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(popup, nullptr) << c.name;
        EXPECT_EQ(popup->typeName, "PopupControl") << c.name;
        EXPECT_EQ(popup->lines, (std::vector<std::string>{"Keep", "Smooth within step"})) << c.name;
        EXPECT_EQ(host.gets.back(), "Terraces") << c.name;
        const HostPanel& panel = *host.panels[0];
        EXPECT_EQ(panel.controls[panel.controls.size() - 2]->label, "Terraces") << c.name;
        // With both popups shown the end of the panel reads "Fill holes", "Terraces", status line.
        if (c.hasNodata) {
            EXPECT_EQ(panel.controls[panel.controls.size() - 3]->label, "Fill holes") << c.name;
        }
    }
}

// The image panel returns its results through three pointers. All start at -1, so a value still at
// -1 shows that it was not written: fill in both rounds, as the raster has no missing samples, and
// terraces when the step is 0.
TEST(Panel, ImagePanelTerracesOnlyWithAStep) {
    // The list of items ends with a null pointer, since the call passes no count.
    const char* items[] = {"Greyscale floating point", "Greyscale 8-bit", nullptr};
    for (double step : {0.0, 0.25}) {
        HostModel host;
        host.script.answers = {{"Terraces", 1}};
        ElevationRaster raster{};
        raster.terraceStep = step;
        ElevationGrid grid = gridWith(0, 0, 0.0f, 1.0f);
        grid.raster = &raster;
        int32_t item = -1, fill = -1, terraces = -1;
        ASSERT_EQ(runImageOptionsPanel(HostModel::global, &grid, items, &item, &fill, &terraces), 1) << step;
        // No answer is scripted for the format list, so this is the item it starts with.
        EXPECT_EQ(item, 0);
        EXPECT_EQ(fill, -1);
        EXPECT_EQ(terraces, step > 0.0 ? TERRACES_SMOOTH : -1) << step;
        EXPECT_EQ(host.control("Terraces") != nullptr, step > 0.0) << step;
    }
}

}  // namespace
