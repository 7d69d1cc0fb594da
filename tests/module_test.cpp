// Module registration: the descriptor and server table as the host reads them,
// the start and stop functions, and the two built modules, loaded like the
// host loads them: only the descriptor exported, and each generation with its
// own object import version and panel services name.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "hostmodel/host_model.h"
#include "host/activations.h"
#include "map_files.h"

extern "C" const ModuleDescriptor _mod_descrip;

namespace {

void expectDescriptor(const ModuleDescriptor* d, ActivateFunc* objectActivate, ActivateFunc* imageActivate,
                      const std::string& name) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(d);
    const unsigned char codes[] = {0x94, 0x19, 0x12, 0x04, 3, 0, 0, 0, 0x00, 0x03, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, codes, sizeof codes), 0) << name;
    ASSERT_NE(d->serverDefs, nullptr) << name;
    const ServerRecord* s = d->serverDefs;
    EXPECT_STREQ(s[0].className, "ObjectLoader") << name;
    EXPECT_STREQ(s[0].name, "Terravane") << name;
    EXPECT_STREQ(s[1].className, "ImageLoader") << name;
    EXPECT_STREQ(s[1].name, "Terravane") << name;
    EXPECT_EQ(s[0].tagInfo, nullptr) << name;
    EXPECT_EQ(s[1].tagInfo, nullptr) << name;
    if (objectActivate) {
        EXPECT_EQ(s[0].activate, objectActivate) << name;
    }
    if (imageActivate) {
        EXPECT_EQ(s[1].activate, imageActivate) << name;
    }
    EXPECT_NE(s[0].activate, nullptr) << name;
    EXPECT_NE(s[1].activate, nullptr) << name;
    const ServerRecord zero = {nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(std::memcmp(&s[2], &zero, sizeof zero), 0) << name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d->startup(), reinterpret_cast<void*>(4)) << name;
    d->shutdown(nullptr);
    d->shutdown(reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(d->startup(), reinterpret_cast<void*>(4)) << name;
}

TEST(Module, DescriptorAndServerTable) {
    expectDescriptor(&_mod_descrip, objectImportActivate, imageImportActivate, "linked");
}

// The built modules, each loaded on its own.
TEST(Module, BuiltModulesDifferOnlyInTheirGeneration) {
    struct Case {
        const char* name;
        int acceptedVersion;
        int otherVersion;
        const char* services;
    } cases[] = {
        {"Terravane_2018", 4, 5, "LWPanelServices 2"},
        {"Terravane_2020", 5, 4, "LWPanelServices 3"},
    };
    const std::string map = writeR32("module.r32", {0, 0.5f, 1, 0.5f});
    for (const Case& c : cases) {
        const std::string path = std::string(TERRAVANE_BIN_DIR) + "/" + c.name + ".p";
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << c.name << ": " << dlerror();
        const ModuleDescriptor* d = static_cast<const ModuleDescriptor*>(dlsym(module, "_mod_descrip"));
        ASSERT_NE(d, nullptr) << c.name;
        expectDescriptor(d, nullptr, nullptr, c.name);
        // The activations by their C names, two core functions by their mangled names.
        for (const char* hidden : {"objectImportActivate", "imageImportActivate", "_Z13moduleStartupv",
                                   "_Z17initElevationGridP13ElevationGrid"}) {
            EXPECT_EQ(dlsym(module, hidden), nullptr) << c.name << " exports " << hidden;
        }

        ActivateFunc* objectActivate = d->serverDefs[0].activate;
        {
            HostModel host;
            host.objectLocal.filename = map.c_str();
            host.script.offerMonitor = true;
            EXPECT_EQ(host.runObjectImport(objectActivate, c.otherVersion), AFUNC_BADVERSION) << c.name;
            EXPECT_EQ(host.objectLocal.result, -1) << c.name;
            EXPECT_EQ(host.monitorCalls(), "") << c.name;
            EXPECT_TRUE(host.faults.empty()) << c.name << ": " << host.faults.front();
        }
        {
            HostModel host;
            host.script.panelServices = c.services;
            host.objectLocal.filename = map.c_str();
            host.script.offerMonitor = true;
            EXPECT_EQ(host.runObjectImport(objectActivate, c.acceptedVersion), AFUNC_OK) << c.name;
            EXPECT_TRUE(host.faults.empty()) << c.name << ": " << host.faults.front();
            EXPECT_EQ(host.monitored.doneCalls, 1) << c.name;
            EXPECT_EQ(host.objectLocal.result, IPSTAT_OK) << c.name;
            EXPECT_EQ(host.servicesAsked, std::vector<std::string>{c.services}) << c.name;
            EXPECT_EQ(host.points.size(), 4u) << c.name;
        }
        {
            HostModel host;
            host.script.panelServices = c.services;
            host.imageLocal.filename = map.c_str();
            // The image import takes any version.
            host.script.offerMonitor = true;
            EXPECT_EQ(host.runImageImport(d->serverDefs[1].activate, c.otherVersion), AFUNC_OK) << c.name;
            EXPECT_TRUE(host.faults.empty()) << c.name << ": " << host.faults.front();
            EXPECT_EQ(host.monitored.doneCalls, 1) << c.name;
            EXPECT_EQ(host.imageLocal.result, IPSTAT_OK) << c.name;
            EXPECT_EQ(host.servicesAsked, std::vector<std::string>{c.services}) << c.name;
            EXPECT_EQ(host.lineOrder.size(), 2u) << c.name;
        }
        dlclose(module);
    }
}

}  // namespace
