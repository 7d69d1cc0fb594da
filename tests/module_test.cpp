// Module registration: the descriptor and server table as the host reads them,
// the start and stop functions, and the two built modules, loaded like the
// host loads them: only the descriptor exported, and each generation with its
// own object import version and panel services name.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostmodel/host_model.h"
#include "host/activations.h"
#include "map_files.h"

// Checks the same descriptor contract on the copy linked into the test and on each built module.
// expectDescriptor() holds the shared checks. definedDynamicSymbols() parses the module file
// itself, independently of the loader. The last test ties them together: it loads a module, checks
// its descriptor and exports, then runs its imports through a fresh HostModel per scenario and
// unloads it once those hosts are gone. The C linkage keeps the symbol's name plain, as the dlsym
// lookup by string needs.
extern "C" const ModuleDescriptor _mod_descrip;

namespace {

// A null activate function means its address is not compared, only required to be non-null. Loaded
// modules need this, because they carry functions of their own whose addresses the test cannot
// know beforehand.
void expectDescriptor(const ModuleDescriptor* d, ActivateFunc* objectActivate, ActivateFunc* imageActivate,
                      const std::string& name) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(d);
    const unsigned char codes[] = {0x94, 0x19, 0x12, 0x04, 3, 0, 0, 0, 0x00, 0x03, 0, 0, 0, 0, 0, 0};
    // Comparing raw memory checks the placement and byte order of the leading fields as well as
    // their values.
    EXPECT_EQ(std::memcmp(bytes, codes, sizeof codes), 0) << name;
    // A failed ASSERT returns from this helper alone, before the table is read; the calling test
    // goes on.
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
    // The host finds the end of the table by an empty record, so all four fields of the third one
    // must be zero.
    EXPECT_EQ(std::memcmp(&s[2], &zero, sizeof zero), 0) << name;
    // Repeated starts, two stops and another start must all give the same answer, so the result
    // may not depend on how often either was called. The second stop passes a made-up address,
    // which shutdown must not read through.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d->startup(), reinterpret_cast<void*>(4)) << name;
    d->shutdown(nullptr);
    d->shutdown(reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(d->startup(), reinterpret_cast<void*>(4)) << name;
}

// The names a module file defines in its dynamic symbol table, read from the
// file itself (64-bit ELF), so that any name the build lets out is seen, not
// only the ones a test thinks of.
std::vector<std::string> definedDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    Elf64_Ehdr header;
    // A file that is absent, too short or not 64-bit ELF gives an empty list, which fails the
    // caller's comparison with one expected name.
    if (file.size() < sizeof header) return names;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
    // Copies the header out, since bytes in a char buffer need not be aligned for the struct. It
    // does no range check: the test of the whole section table just below has to pass before the
    // first call, and i must stay under e_shnum.
    auto section = [&](size_t i) {
        Elf64_Shdr s;
        std::memcpy(&s, file.data() + header.e_shoff + i * sizeof s, sizeof s);
        return s;
    };
    if (header.e_shoff + size_t(header.e_shnum) * sizeof(Elf64_Shdr) > file.size()) return names;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        // For a dynamic symbol section, sh_link is the index of the string section with its names,
        // so it is checked before it is used as one.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum) continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        if (symbols.sh_offset + symbols.sh_size > file.size() || strings.sh_offset + strings.sh_size > file.size())
            return names;
        for (size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + symbols.sh_offset + at, sizeof symbol);
            // Undefined symbols are those the module imports, not ones it offers. Entries without
            // a name, such as the table's first, are passed over too.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 || symbol.st_name >= strings.sh_size) continue;
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            // The length is capped at the end of the string section, so a name lacking its final
            // zero cannot run past it.
            names.emplace_back(name, strnlen(name, strings.sh_size - symbol.st_name));
        }
    }
    return names;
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
    // Four values make a 2 x 2 map, which is where the 4 points and 2 image lines expected below
    // come from.
    const std::string map = writeR32("module.r32", {0, 0.5f, 1, 0.5f});
    for (const Case& c : cases) {
        const std::string path = std::string(TERRAVANE_BIN_DIR) + "/" + c.name + ".p";
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of an import.
        // RTLD_LOCAL keeps this module's names from serving libraries loaded later.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << c.name << ": " << dlerror();
        const ModuleDescriptor* d = static_cast<const ModuleDescriptor*>(dlsym(module, "_mod_descrip"));
        ASSERT_NE(d, nullptr) << c.name;
        expectDescriptor(d, nullptr, nullptr, c.name);
        EXPECT_EQ(definedDynamicSymbols(path), std::vector<std::string>{"_mod_descrip"}) << c.name;

        // Points into the loaded module, so it may be used only until dlclose.
        ActivateFunc* objectActivate = d->serverDefs[0].activate;
        {
            HostModel host;
            host.objectLocal.filename = map.c_str();
            host.script.offerMonitor = true;
            // The other generation's version must be turned away before any work: the result still
            // reads -1 and the monitor was never called.
            EXPECT_EQ(host.runObjectImport(objectActivate, c.otherVersion), AFUNC_BADVERSION) << c.name;
            EXPECT_EQ(host.objectLocal.result, -1) << c.name;
            EXPECT_EQ(host.monitorCalls(), "") << c.name;
            // The message after << is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(host.faults.empty()) << c.name << ": " << host.faults.front();
        }
        {
            HostModel host;
            // Has to match this module's generation; the check on servicesAsked below then proves
            // that it asked for this name once and for no other.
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
            // Passing the version that the object import refused shows that the image import does
            // not depend on it.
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
