// The names of the new files and folders an output is being written into,
// held for the signal handlers, which remove them when Ctrl-C (twice) or
// another ending signal stops the process: one set of slots for both
// platforms, over the system's own character type (char on Linux, wchar_t
// UTF-16 on Windows, converted when a name is held so that the handler
// neither converts nor allocates).
//
// A name is written whole before `held` is set, and `held` is cleared before
// the slot is reused: a handler that sees `held` set sees the whole name. On
// Windows the C runtime runs a Ctrl-C handler on a thread of its own, where
// these calls are safe too.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>

template <typename Char>
struct PartialOutputSlots {
    enum { SLOTS = 8, NAME_UNITS = 4096 };
    struct Slot {
        Char path[NAME_UNITS];
        int isFolder;
        volatile std::sig_atomic_t held;
    };
    Slot slots[SLOTS];

    // The slot now holding the name, or -1 (no free slot, or a name too long).
    int hold(const Char* name, size_t length, int isFolder) {
        if (length == 0 || length >= NAME_UNITS) return -1;
        for (int slot = 0; slot < SLOTS; ++slot) {
            Slot* partial = &slots[slot];
            if (partial->held) continue;
            std::memcpy(partial->path, name, (length + 1) * sizeof(Char));
            partial->isFolder = isFolder;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            partial->held = 1;
            return slot;
        }
        return -1;
    }

    void release(int slot) {
        if (slot < 0 || slot >= SLOTS) return;
        slots[slot].held = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }

    // Files first, then the folders they were in; only async-signal-safe calls.
    template <typename RemoveFile, typename RemoveFolder>
    void removeAll(RemoveFile removeFile, RemoveFolder removeFolder) {
        for (int pass = 0; pass < 2; ++pass) {
            for (Slot& partial : slots) {
                if (!partial.held || partial.isFolder != pass) continue;
                if (pass == 0) removeFile(partial.path);
                else removeFolder(partial.path);
            }
        }
    }
};
