// The host model: every member the module has no business calling caught
// when called, and a value record shorter than the host's union caught under
// AddressSanitizer. (Where the host puts every member is pinned at compile
// time, in hostabi/lwhost.h.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "hostmodel/host_model.h"

namespace {

// A module that calls what it should not: each row calls one member.
TEST(HostModel, EveryMemberTheModuleMustNotCallIsCaught) {
    // The lambdas capture nothing, so they convert to plain function pointers and get the host as
    // an argument. The fault text is only a part of the recorded message, enough to tell which
    // member was called.
    struct Case {
        const char* name;
        void (*misbehave)(HostModel* host);
        const char* fault;
    } cases[] = {
        {"Parent", [](HostModel* h) { h->objectLocal.parent(h->objectLocal.data, 1); }, "parent"},
        {"LFlags", [](HostModel* h) { h->objectLocal.lFlags(h->objectLocal.data, 0); }, "lFlags"},
        {"VmapPDV",
         [](HostModel* h) { h->objectLocal.vmapPDV(h->objectLocal.data, nullptr, nullptr, nullptr); }, "vmapPDV"},
        {"PastTheObjectLocal",
         [](HostModel* h) {
             // Reads the memory right after the struct as a table of function pointers, as a
             // module built against a longer version of the struct would. The host model keeps
             // catching entries there. Index 2 is the third entry, which the message counts from
             // one as member 3.
             void (*const* later)(void*) = reinterpret_cast<void (*const*)(void*)>(&h->objectLocal + 1);
             later[2](h->objectLocal.data);
         },
         "member 3 past the end of the object import local"},
        {"PastTheImageLocal",
         [](HostModel* h) {
             // Index 0 is the first slot after the struct, so the message says member 1.
             void (*const* later)(void*) = reinterpret_cast<void (*const*)(void*)>(&h->imageLocal + 1);
             later[0](h->imageLocal.priv_data);
         },
         "member 1 past the end of the image loader local"},
        {"SetParam", [](HostModel* h) { h->protocol.setParam(h->protocol.priv_data, 1, "x"); }, "setParam"},
        {"SetMap",
         [](HostModel* h) {
             const unsigned char rgb[3] = {0, 0, 0};
             h->protocol.setMap(h->protocol.priv_data, 0, rgb);
         },
         "setMap"},
        {"PastTheProtocol",
         [](HostModel* h) {
             // Index 7 reaches further past the end than the other two rows do, and is reported as
             // member 8.
             void (*const* later)(void*) = reinterpret_cast<void (*const*)(void*)>(&h->protocol + 1);
             later[7](h->protocol.priv_data);
         },
         "member 8 past the end of the image protocol"},
        {"PanelHandle", [](HostModel* h) { h->panelFuncs.handle(nullptr, 0); }, "handle"},
        {"PanelDraw", [](HostModel* h) { h->panelFuncs.draw(nullptr, 0); }, "draw (panel"},
        {"PanelClose", [](HostModel* h) { h->panelFuncs.close(nullptr); }, "close"},
        {"PanelGet", [](HostModel* h) { h->panelFuncs.get(nullptr, 0, nullptr); }, "get (panel"},
        {"PanelSet", [](HostModel* h) { h->panelFuncs.set(nullptr, 0, nullptr); }, "set (panel"},
        {"NextControl", [](HostModel* h) { h->panelFuncs.nextControl(nullptr, nullptr); }, "nextControl"},
        {"DrawFunctions",
         [](HostModel* h) { static_cast<void (**)(void*)>(h->panelFuncs.drawFuncs)[0](nullptr); },
         "drawing functions"},
        {"ControlDraw",
         [](HostModel* h) {
             // A control's draw can only be reached through a real control, so this row first
             // makes a panel and adds one. Those steps are allowed and must record nothing, as the
             // loop expects exactly one fault.
             LWPanelID panel = h->panelFuncs.create("T", nullptr);
             LWPanControlDesc desc{};
             desc.number.type = LWT_FLOAT_CONTROL;
             LWControl* control = h->panelFuncs.addControl(panel, "FloatControl", &desc, "F");
             control->draw(control, 0);
         },
         "draw (control)"},
    };
    for (const Case& c : cases) {
        // A new host for each row keeps one row's fault from counting in the next.
        HostModel host;
        c.misbehave(&host);
        // Exactly one fault: the forbidden call is caught, and nothing else is blamed along with
        // it. ASSERT rather than EXPECT, because faults[0] is read next.
        ASSERT_EQ(host.faults.size(), 1u) << c.name;
        EXPECT_NE(host.faults[0].find(c.fault), std::string::npos) << c.name << ": " << host.faults[0];
    }
}

// The UV map and the surface chunk, called as a module would: each row
// breaks one rule after a faultless start (a UV map, one point and its value).
TEST(HostModel, UvMapAndSurfaceChunkRules) {
    // Static, so the captureless lambdas can use it. The second value sits on the upper limit,
    // which shows that 1.0 itself is accepted.
    static const float inside[2] = {0.25f, 1.0f};
    // Rows with mapFirst false start without a map, either because the missing map is the fault or
    // because the row makes its own wrong one. The point passed in is the first one created, which
    // the messages call point 0.
    struct Case {
        const char* name;
        bool mapFirst;
        void (*misbehave)(HostModel* host, LWPntID point);
        const char* fault;  // nullptr: no fault
    } cases[] = {
        {"Faultless", true, [](HostModel*, LWPntID) {}, nullptr},
        {"ValueBeforeTheMap", false,
         [](HostModel* h, LWPntID p) { h->objectLocal.vmapVal(h->objectLocal.data, p, inside); },
         "a vmapVal before vmap"},
        {"SecondMap", true,
         [](HostModel* h, LWPntID) { h->objectLocal.vmap(h->objectLocal.data, LWVMAP_TXUV, 2, "B"); }, "a second vmap"},
        {"MapOfAnotherKind", false,
         [](HostModel* h, LWPntID) { h->objectLocal.vmap(h->objectLocal.data, LWPTAG_SURF, 3, "B"); },
         "a vmap of type SURF, dimension 3"},
        {"SecondValueForAPoint", true,
         [](HostModel* h, LWPntID p) { h->objectLocal.vmapVal(h->objectLocal.data, p, inside); },
         "a second vmapVal for point 0"},
        {"PointWithoutItsValue", true,
         [](HostModel* h, LWPntID) {
             const float at[3] = {1, 0, 0};
             // Braced initialisers run left to right, so corner 0 is point 1 and corner 1 is point
             // 2, and neither gets a value.
             LWPntID corners[3] = {h->objectLocal.point(h->objectLocal.data, at),
                                   h->objectLocal.point(h->objectLocal.data, at), nullptr};
             // Repeating the first corner completes the three without creating another point.
             corners[2] = corners[0];
             h->objectLocal.polygon(h->objectLocal.data, LWPOLTYPE_FACE, 0, 3, corners);
         },
         "point 1 without its UV value before the first polygon"},
        {"ValueForALaterPointOnly", true,
         [](HostModel* h, LWPntID) {
             const float at[3] = {1, 0, 0};
             h->objectLocal.point(h->objectLocal.data, at);
             // The inner call creates point 2 and the outer one gives it a value, while point 1
             // before it never got one.
             h->objectLocal.vmapVal(h->objectLocal.data, h->objectLocal.point(h->objectLocal.data, at), inside);
         },
         "point 1 without its UV value before the next point's"},
        {"ValueForAnEarlierPoint", true,
         [](HostModel* h, LWPntID p) {
             const float at[3] = {1, 0, 0};
             h->objectLocal.point(h->objectLocal.data, at);
             // Point 1 is now the latest, so a value for point 0 comes out of order. Point 0 also
             // has its value already, so more than one rule is broken here.
             h->objectLocal.vmapVal(h->objectLocal.data, p, inside);
         },
         "does not follow its point"},
        {"ValueAboveOne", true,
         [](HostModel* h, LWPntID) {
             // Only the second component is out of range, and barely, so both must be tested and
             // without a loose tolerance.
             const float at[3] = {1, 0, 0}, above[2] = {0.5f, 1.0001f};
             h->objectLocal.vmapVal(h->objectLocal.data, h->objectLocal.point(h->objectLocal.data, at), above);
         },
         "not finite within [0, 1]"},
        {"ValueNotANumber", true,
         [](HostModel* h, LWPntID) {
             // NaN compares false with everything, so a check that only looks for values below 0
             // or above 1 would let it through.
             const float at[3] = {1, 0, 0}, nan[2] = {NAN, 0.5f};
             h->objectLocal.vmapVal(h->objectLocal.data, h->objectLocal.point(h->objectLocal.data, at), nan);
         },
         "not finite within [0, 1]"},
        {"ChunkOverstatesItsData", true,
         [](HostModel* h, LWPntID) {
             // A sub-chunk is a four-letter name, a two-byte size with the high byte first, then
             // the data. Of these 10 bytes the header takes 6, which leaves 4 where the size says
             // 6.
             const unsigned char chunk[] = {'S', 'M', 'A', 'N', 0, 6, 0x3F, 0xC7, 0xF1, 0xE6};
             h->objectLocal.surface(h->objectLocal.data, "S", "S", sizeof chunk, chunk, 0);
         },
         "SMAN says 6 bytes where 4 remain"},
        {"ChunkEndsInAHeader", true,
         [](HostModel* h, LWPntID) {
             // The first sub-chunk is complete and ends at 6 + 4 = 10. The two bytes after it are
             // too few for another six-byte header.
             const unsigned char chunk[] = {'S', 'M', 'A', 'N', 0, 4, 0x3F, 0xC7, 0xF1, 0xE6, 'C', 'O'};
             h->objectLocal.surface(h->objectLocal.data, "S", "S", sizeof chunk, chunk, 0);
         },
         "ends within a sub-chunk's header at byte 10"},
        {"ChunkSizeWithoutData", true,
         [](HostModel* h, LWPntID) { h->objectLocal.surface(h->objectLocal.data, "S", "S", 10, nullptr, 0); },
         "of 10 bytes without data"},
        {"AngleOfTwoBytes", true,
         [](HostModel* h, LWPntID) {
             // The size and the data agree here, so the chunk is well formed and only the meaning
             // of SMAN, one four-byte float, is broken.
             const unsigned char chunk[] = {'S', 'M', 'A', 'N', 0, 2, 0x3F, 0xC7};
             h->objectLocal.surface(h->objectLocal.data, "S", "S", sizeof chunk, chunk, 0);
         },
         "not one finite float"},
    };
    for (const Case& c : cases) {
        HostModel host;
        // The faultless start keeps the order the rules ask for: the map, then a point, then that
        // point's value. Without a map the value is left out as well, since it would be a fault of
        // its own.
        if (c.mapFirst) host.objectLocal.vmap(host.objectLocal.data, LWVMAP_TXUV, 2, "Terravane");
        const float origin[3] = {0, 0, 0};
        LWPntID point = host.objectLocal.point(host.objectLocal.data, origin);
        if (c.mapFirst) host.objectLocal.vmapVal(host.objectLocal.data, point, inside);
        c.misbehave(&host, point);
        // The closing check runs on every row, so the faultless one has to pass it too.
        host.checkObjectImport(AFUNC_OK);
        if (!c.fault) {
            // The streamed message is evaluated only when the check fails, so front() is never
            // called on an empty list.
            EXPECT_TRUE(host.faults.empty()) << c.name << ": " << host.faults.front();
            EXPECT_EQ(host.uvs.size(), 1u) << c.name;
            continue;
        }
        ASSERT_FALSE(host.faults.empty()) << c.name;
        // A row may break a second rule along with the one it is about, so the expected text may
        // be in either of the first two faults.
        const std::string faults = host.faults.front() + (host.faults.size() > 1 ? "; " + host.faults[1] : "");
        EXPECT_NE(faults.find(c.fault), std::string::npos) << c.name << ": " << faults;
    }

    // An odd-length sub-chunk is padded, and the pad is not its data.
    HostModel host;
    // NOTE has one data byte and one pad byte, so SMAN starts at 6 + 1 + 1 = 8. A reader that
    // forgot the pad would start one byte early and misread the name and size.
    const unsigned char chunk[] = {'N', 'O', 'T', 'E', 0, 1, 'x', 0, 'S', 'M', 'A', 'N', 0, 4, 0x3F, 0xC7, 0xF1, 0xE6};
    host.objectLocal.surface(host.objectLocal.data, "S", "S", sizeof chunk, chunk, 0);
    EXPECT_TRUE(host.faults.empty()) << host.faults.front();
    ASSERT_EQ(host.surfaceChunks.size(), 2u);
    EXPECT_EQ(host.surfaceChunks[0].data, std::vector<uint8_t>{'x'});
    // The four bytes 3F C7 F1 E6, high byte first, are the float 1.562070. Reading them in the
    // other order would give a different number.
    EXPECT_FLOAT_EQ(static_cast<float>(host.smoothingAngle()), 1.562070f);
}

#if defined(__SANITIZE_ADDRESS__)
#define TERRAVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature. The test is nested because a preprocessor
// without __has_feature could not parse the call, even behind a defined() in the same condition.
#define TERRAVANE_ASAN 1
#endif
#endif

// The host writes whole 40-byte value records: a module that hands over the
// 16 bytes of an integer record alone has the rest of its memory overwritten.
TEST(HostModel, AShortValueRecordIsCaught) {
#if defined(TERRAVANE_ASAN)
    HostModel host;
    LWPanelID panel = host.panelFuncs.create("T", nullptr);
    // The list of choices ends with a null pointer, as no count is passed with it.
    const char* items[] = {"a", "b", nullptr};
    LWPanControlDesc desc{};
    desc.choice.type = LWT_CHOICE;
    desc.choice.items = items;
    desc.choice.vertical = 1;
    LWControl* control = host.panelFuncs.addControl(panel, "ChoiceControl", &desc, "C");
    host.panelFuncs.open(panel, 3);
    // The statement runs in a child process, so the abort does not end the test run, and the
    // pattern is matched against what the child prints to stderr. Writing 40 bytes into a block of
    // 16 goes 24 bytes past its end. AddressSanitizer stops the child inside get, so the free is
    // not reached.
    EXPECT_DEATH(
        {
            LWValue* shortRecord = static_cast<LWValue*>(std::malloc(16));
            control->get(control, CTL_VALUE, shortRecord);
            std::free(shortRecord);
        },
        "heap-buffer-overflow");
#else
    // Without the sanitizer the overrun may go unnoticed, so the test is reported as skipped
    // rather than passed.
    GTEST_SKIP() << "a short value record shows only under AddressSanitizer (the sanitizer build runs this)";
#endif
}

}  // namespace
