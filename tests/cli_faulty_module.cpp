// A module that breaks the host's rules on purpose, so that the command-line
// host's checks can be seen to hold (tests/cli_*_test.cpp). The fault is
// chosen by the environment variable TERRAVANE_FAULT when the module is
// loaded:
//   wrong-sync      the descriptor carries another synchronisation code
//   no-server       the server table names no "Terravane" servers
//   unknown-point   a polygon names a point the host never created
//   long-message    the failure message runs past its buffer's end
//   no-done         success without calling done
//   call-parent     calls the object import's parent, a member it must not call
//   uv-before-map   a UV value for a point before any vmap
//   uv-out-of-range a UV map whose first value lies outside [0, 1]
//   long-surface    a surface chunk whose SMAN says more bytes than it holds
//   bad-line        image lines outside the image, then every line
//   good-triangle   one triangle, handed over by the rules (a control case)
#include <cstdlib>
#include <cstring>

#include "hostabi/lwhost.h"

namespace {

const char* fault() {
    const char* name = std::getenv("TERRAVANE_FAULT");
    return name ? name : "";
}

int isFault(const char* name) { return std::strcmp(fault(), name) == 0; }

int objectActivate(int, GlobalFunc*, void* localRecord, void*) {
    LWObjectImport* local = static_cast<LWObjectImport*>(localRecord);
    if (local->monitor) local->monitor->init(local->monitor->data, 1);
    local->layer(local->data, 1, nullptr);
    if (isFault("call-parent")) local->parent(local->data, 1);
    LWFVector origin = {0.0f, 0.0f, 0.0f};
    local->pivot(local->data, origin);
    LWFVector corners[3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.5f, 0.0f}};
    LWPntID points[3];
    if (isFault("uv-out-of-range")) local->vmap(local->data, LWVMAP_TXUV, 2, "Terravane");
    for (int k = 0; k < 3; ++k) {
        points[k] = local->point(local->data, corners[k]);
        const float uv[2] = {isFault("uv-out-of-range") && k == 0 ? 1.5f : 0.5f, 0.5f};
        if (isFault("uv-before-map") || isFault("uv-out-of-range")) local->vmapVal(local->data, points[k], uv);
    }
    if (isFault("unknown-point")) points[1] = reinterpret_cast<LWPntID>(static_cast<uintptr_t>(0x5000));
    LWPolID polygon = local->polygon(local->data, LWPOLTYPE_FACE, 0, 3, points);
    if (!polygon) {
        std::strncpy(local->failedBuf, "Couldn't create facet.", static_cast<size_t>(local->failedLen) - 1);
        local->result = IPSTAT_FAILED;
        return AFUNC_OK;
    }
    local->polTag(local->data, polygon, LWPTAG_SURF, "Terravane");
    if (isFault("long-message")) {
        // failedLen bytes and four more: the last four land past the buffer.
        std::memset(local->failedBuf, 'x', static_cast<size_t>(local->failedLen) + 4);
        local->result = IPSTAT_FAILED;
        return AFUNC_OK;
    }
    // SMAN claims 8 bytes of data; the chunk holds 4.
    const unsigned char overstated[] = {'S', 'M', 'A', 'N', 0, 8, 0x3F, 0xC7, 0xF1, 0xE6};
    if (isFault("long-surface"))
        local->surface(local->data, "Terravane", "Terravane", sizeof overstated, overstated, 0);
    else
        local->surface(local->data, "Terravane", "Terravane", 0, nullptr, 0);
    if (!isFault("no-done")) local->done(local->data);
    if (local->monitor) local->monitor->done(local->monitor->data);
    local->result = IPSTAT_OK;
    return AFUNC_OK;
}

int imageActivate(int, GlobalFunc*, void* localRecord, void*) {
    LWImageLoaderLocal* local = static_cast<LWImageLoaderLocal*>(localRecord);
    LWImageProtocol* protocol = local->begin(local->priv_data, LWIMTYP_GREY8);
    if (!protocol) {
        local->result = IPSTAT_FAILED;
        return AFUNC_OK;
    }
    protocol->setSize(protocol->priv_data, 3, 2);
    uint8_t line[3] = {10, 20, 30};
    if (isFault("bad-line")) {
        protocol->sendLine(protocol->priv_data, 2, line);
        protocol->sendLine(protocol->priv_data, -1, line);
    }
    protocol->sendLine(protocol->priv_data, 1, line);
    protocol->sendLine(protocol->priv_data, 0, line);
    local->result = protocol->done(protocol->priv_data, 0);
    local->done(local->priv_data, protocol);
    return AFUNC_OK;
}

void* startup(void) { return nullptr; }

void shutdown(void*) {}

const ServerRecord SERVERS[] = {
    {"ObjectLoader", "Terravane", objectActivate, nullptr},
    {"ImageLoader", "Terravane", imageActivate, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const ServerRecord OTHER_SERVERS[] = {
    {"ObjectLoader", "Another", objectActivate, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) ModuleDescriptor _mod_descrip = {
    MOD_SYSSYNC, MOD_SYSVER, MOD_MACHINE, 0, startup, shutdown, SERVERS,
};
}

// Runs when the host loads the module: the descriptor takes the chosen fault.
__attribute__((constructor)) static void chooseDescriptor() {
    if (isFault("wrong-sync")) _mod_descrip.sysSync = 0x04121995u;
    if (isFault("no-server")) _mod_descrip.serverDefs = OTHER_SERVERS;
}
