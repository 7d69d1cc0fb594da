// The host's side of an import: records, rules and recording. See
// host_model.h.
//
// Identifiers handed to the module are the index plus one, so none is ever
// zero and any value can be checked against what this import created. Lists
// handed over by the module (choice items, text lines) are read up to their
// terminating nullptr, at most PANEL_LIST_LIMIT entries. An image is held in
// memory whole; its size is limited to IMAGE_BYTES_LIMIT.
#include "host_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The canary bytes lie directly behind the failure buffer offered to the module, so a message that
// runs past its length changes one of them.
enum { PANEL_LIST_LIMIT = 1024, FAILURE_CANARY_BYTES = 16 };
// 0xA5 is outside the range of a signed char, so the cast fixes one char value that both the
// filling and the later comparison use.
const char FAILURE_CANARY = static_cast<char>(0xA5);
// 4 GiB, which needs the 64-bit type before the shift. An image of exactly this size is still
// accepted, since imageSetSize compares with greater-than.
const uint64_t IMAGE_BYTES_LIMIT = uint64_t(1) << 32;

// Set by the constructor and cleared by the destructor of the same model. Callbacks that receive
// no data pointer, such as the panel functions and the service lookup, can reach their model only
// through it, so one model at a time can be driven.
HostModel* g_current = nullptr;

HostModel* host() { return g_current; }

// The model a record's data pointer names; a foreign pointer is a fault, and
// the current model answers in its place so that nothing is dereferenced.
[[gnu::noinline, gnu::cold]] void faultForeignData(HostModel* current) {
    current->fault("a local called with data that is not the host's");
}

// The pointer is compared, never followed. A wrong one costs a recorded fault, and the callback
// then works on the current model as usual.
inline HostModel* hostOf(void* data) {
    HostModel* current = host();
    if (data != current) faultForeignData(current);
    return current;
}

// Index 0 becomes identifier 1 and index 41 becomes 42. The result is a number in pointer form and
// must never be dereferenced; indexOf turns it back.
void* identifierFor(size_t index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1); }

// The index an identifier stands for, or -1 when it is none of count.
int64_t indexOf(const void* identifier, size_t count) {
    // With a count of 3, identifiers 1 to 3 give the indices 0 to 2, while 0 and 4 give -1.
    // Comparing as an unsigned integer also rejects real addresses, which are far above any count.
    uintptr_t value = reinterpret_cast<uintptr_t>(identifier);
    if (value == 0 || value > count) return -1;
    return static_cast<int64_t>(value - 1);
}

std::string fourCharacters(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

std::vector<std::string> copyList(const char** list) {
    std::vector<std::string> copied;
    // A null list gives an empty copy. The limit is tested before list[i] is read, so a list
    // without its terminator is cut off after 1024 entries instead of being followed further.
    for (int i = 0; list && i < PANEL_LIST_LIMIT && list[i]; ++i) copied.push_back(list[i]);
    return copied;
}

// ---- members the module has no business calling ---------------------------------

void forbidden(const char* member) { host()->fault(std::string("the module called the host's ") + member); }

// Each of these members is a real function rather than a null pointer, so a module that calls one
// leaves a named fault and the import can run on to its end. Those with a return value answer 0,
// null or failure.
void objectParent(void*, int32_t) { forbidden("parent (object import)"); }
void objectLFlags(void*, int32_t) { forbidden("lFlags (object import)"); }
void objectVmapPDV(void*, LWPntID, LWPolID, const float*) { forbidden("vmapPDV (object import)"); }
int panelHandle(LWPanelID, int) {
    forbidden("handle (panel services)");
    return 0;
}
void panelDraw(LWPanelID, int) { forbidden("draw (panel services)"); }
void panelClose(LWPanelID) { forbidden("close (panel services)"); }
void panelGet(LWPanelID, int, void*) { forbidden("get (panel services)"); }
void panelSet(LWPanelID, int, void*) { forbidden("set (panel services)"); }
LWControl* panelNextControl(LWPanelID, LWControl*) {
    forbidden("nextControl (panel services)");
    return nullptr;
}
void controlDraw(LWControl*, int) { forbidden("draw (control)"); }
int protocolSetParam(void*, int, const char*) {
    forbidden("setParam (image protocol)");
    return IPSTAT_FAILED;
}
void protocolSetMap(void*, int, const unsigned char*) { forbidden("setMap (image protocol)"); }

// Members of later generations, past the last one declared: which record and
// which member, in the fault.
template <int RECORD, int MEMBER>
void laterMember(void*) {
    // The order matches the numbers the constructor passes to fillLaterMembers: 0 object import, 1
    // image loader, 2 image protocol, 3 drawing functions. A new record needs an entry here and a
    // number there.
    static const char* const RECORDS[] = {"object import local", "image loader local", "image protocol",
                                          "panel services' drawing functions"};
    // The model comes from host() and not from the argument, because nothing is known about what a
    // caller passes to an undeclared member. MEMBER counts from zero, so slot 0 is reported as
    // member 1.
    host()->fault(std::string("the module called member ") + std::to_string(MEMBER + 1) + " past the end of the " +
                  RECORDS[RECORD]);
}

// Expands to one assignment per index. Each slot gets its own instance of laterMember, which is
// how a function that receives no slot number can still name the slot that was called.
template <int RECORD, int... MEMBERS>
void fillLaterMembers(void (**slots)(void*), std::integer_sequence<int, MEMBERS...>) {
    ((slots[MEMBERS] = laterMember<RECORD, MEMBERS>), ...);
}

template <int RECORD>
void fillLaterMembers(void (**slots)(void*)) {
    fillLaterMembers<RECORD>(slots, std::make_integer_sequence<int, HOST_LATER_MEMBERS>());
}

// Shared by all models. Each constructor fills it again with the same functions, so a second model
// changes nothing for the first.
void (*g_drawFuncs[HOST_LATER_MEMBERS])(void*);

// ---- panels and controls -----------------------------------------------------------

HostPanel* findPanel(LWPanelID id) {
    // Compares addresses without following the identifier, so any value may be passed. Destroyed
    // panels stay in the list and are found too; callers that care test the destroyed flag
    // themselves.
    for (auto& panel : host()->panels)
        if (panel.get() == id) return panel.get();
    return nullptr;
}

// Writes the owner only when the record is found, so callers set it to null beforehand. The
// record's address is compared and never read, which lets a stale or invented pointer end in a
// fault.
HostControl* findControl(LWControl* record, HostPanel** owner) {
    if (!record) return nullptr;
    for (auto& panel : host()->panels)
        for (auto& control : panel->controls)
            if (&control->record == record) {
                *owner = panel.get();
                return control.get();
            }
    return nullptr;
}

// A popup is stored with the choice kind as well, so its value is an integer too.
int valueTypeOf(const HostControl* control) { return control->kind == CONTROL_CHOICE ? LWT_INTEGER : LWT_FLOAT; }

void controlGet(LWControl* record, int tag, LWValue* value) {
    HostModel* h = host();
    h->call(CALL_GET);
    HostPanel* panel = nullptr;
    HostControl* control = findControl(record, &panel);
    if (!control || !value) {
        h->fault("get on an unknown control or without a value record");
        return;
    }
    // Noted before the tag and kind are checked, so that a rejected get also appears in the list
    // of labels asked for.
    h->gets.push_back(control->label);
    if (tag != CTL_VALUE || control->kind == CONTROL_TEXT) {
        h->fault("get of \"" + control->label + "\" with tag " + std::to_string(tag));
        return;
    }
    // openFlags stays negative until panelOpen stores the module's flags. An early read is a fault
    // but is still answered, so the module carries on with a defined value.
    if (panel->openFlags < 0) h->fault("\"" + control->label + "\" read before its panel was opened");
    // The whole union, as a host that copies value records writes it.
    LWValue whole;
    // Zeroed first so that the bytes outside the chosen member have a known value when the whole
    // union is copied out below.
    std::memset(&whole, 0, sizeof whole);
    if (control->kind == CONTROL_CHOICE) {
        whole.intv.type = LWT_INTEGER;
        whole.intv.value = control->item;
    } else {
        whole.flt.type = LWT_FLOAT;
        whole.flt.value = control->number;
    }
    // Writes sizeof(LWValue) bytes whatever the control's kind. A module that passes a smaller
    // record of its own gets the memory behind it overwritten, as it would by a host of that sort.
    std::memcpy(static_cast<void*>(value), &whole, sizeof whole);
    control->readBack = 1;
}

void controlSet(LWControl* record, int tag, LWValue* value) {
    HostModel* h = host();
    h->call(CALL_SET);
    HostPanel* panel = nullptr;
    HostControl* control = findControl(record, &panel);
    if (!control || !value) {
        h->fault("set on an unknown control or without a value record");
        return;
    }
    LWValue whole;
    // Copies the full union before looking at the tag or type, so the module must hand over a
    // complete LWValue even where one member would do.
    std::memcpy(&whole, static_cast<const void*>(value), sizeof whole);
    if (tag != CTL_VALUE || control->kind == CONTROL_TEXT) {
        h->fault("set of \"" + control->label + "\" with tag " + std::to_string(tag));
        return;
    }
    // The type must match before a union member is read below; otherwise a float's bits would be
    // taken for an item number or the other way round.
    if (whole.type != valueTypeOf(control)) {
        h->fault("set \"" + control->label + "\" with a value record of type " + std::to_string(whole.type));
        return;
    }
    if (control->kind == CONTROL_CHOICE) {
        // With three items the numbers 0 to 2 pass. The sign is tested first because the cast to
        // size_t would turn -1 into a huge number. A choice without items accepts nothing.
        if (whole.intv.value < 0 || static_cast<size_t>(whole.intv.value) >= control->lines.size()) {
            h->fault("set choice \"" + control->label + "\" to item " + std::to_string(whole.intv.value) + " of " +
                     std::to_string(control->lines.size()));
            return;
        }
        // Two copies with different lives: a scripted answer in panelOpen may replace item, while
        // setItem keeps what the module set. number and setNumber below work the same way.
        control->item = control->setItem = whole.intv.value;
    } else {
        control->number = control->setNumber = whole.flt.value;
    }
    control->hasValue = 1;
}

// The refusal comes after the call is counted and its arguments are checked, so a scripted refusal
// still shows how the module called.
LWPanelID panelCreate(const char* title, void* reserved) {
    HostModel* h = host();
    h->call(CALL_CREATE);
    if (reserved) h->fault("create with a second argument that is not null");
    if (h->script.refuseCreate) return nullptr;
    // The panel's own address is its identifier. It is held through a unique_ptr, so the address
    // stays put when the vector of panels grows.
    h->panels.push_back(std::unique_ptr<HostPanel>(new HostPanel{title ? title : "", {}, -1, 0}));
    return h->panels.back().get();
}

void panelDestroy(LWPanelID id) {
    HostModel* h = host();
    h->call(CALL_DESTROY);
    HostPanel* panel = findPanel(id);
    if (!panel || panel->destroyed) {
        h->fault("destroy of an unknown or destroyed panel");
        return;
    }
    // Only marked, not removed: a second destroy or a late addControl can then be recognised, and
    // the panel's controls can still be inspected after the import.
    panel->destroyed = 1;
}

// Reads the descriptor the way its type name says; 0 when the two disagree
// or the name is not one this host knows.
int describeControl(const char* typeName, const LWPanControlDesc* desc, HostControl* control) {
    // Fills the record as it goes, so after a return of 0 the control is half described and has to
    // be thrown away, as panelAddControl does.
    if (!typeName || !desc) return 0;
    control->typeName = typeName;
    control->descType = desc->type;
    // A popup's descriptor has a choice's bytes, its width where a choice's
    // vertical flag is; its value is an item like a choice's. The type name
    // tells the two apart.
    const int popup = std::strcmp(typeName, "PopupControl") == 0;
    if ((std::strcmp(typeName, "ChoiceControl") == 0 || popup) && desc->type == LWT_CHOICE) {
        control->kind = CONTROL_CHOICE;
        control->linePointers = desc->choice.items;
        control->vertical = desc->choice.vertical;
    } else if (std::strcmp(typeName, "TextControl") == 0 && desc->type == LWT_TEXT) {
        control->kind = CONTROL_TEXT;
        control->linePointers = desc->text.text;
    } else if (std::strcmp(typeName, "FloatControl") == 0 && desc->type == LWT_FLOAT_CONTROL) {
        control->kind = CONTROL_FLOAT;
    } else if (std::strcmp(typeName, "PercentControl") == 0 && desc->type == LWT_RANGE) {
        control->kind = CONTROL_PERCENT;
        control->rangeWidth = desc->range.width;
        control->rangeMin = desc->range.min;
        control->rangeMax = desc->range.max;
    } else {
        return 0;
    }
    // Float and percent controls leave linePointers as the caller initialised it, null, and so get
    // no lines. The copy is kept beside the module's pointers so that panelOpen can compare the
    // two.
    control->lines = copyList(control->linePointers);
    return 1;
}

LWControl* panelAddControl(LWPanelID id, const char* typeName, LWPanControlDesc* desc, const char* label) {
    HostModel* h = host();
    h->call(CALL_ADD_CONTROL);
    // Counts calls, including the refused one: with refuseControlAt at 2 the third call is refused
    // and the fourth goes through. The test comes before the panel is looked up, so a refused call
    // reports nothing about its arguments.
    if (h->addControlCalls++ == h->script.refuseControlAt) return nullptr;
    HostPanel* panel = findPanel(id);
    if (!panel || panel->destroyed) {
        h->fault("addControl on an unknown or destroyed panel");
        return nullptr;
    }
    std::unique_ptr<HostControl> control(new HostControl{});
    if (desc) {
        // A host may copy the whole descriptor union.
        LWPanControlDesc whole;
        // The copy itself is not used. Reading all its bytes makes the module provide a complete
        // descriptor union, not just the member its control type needs.
        std::memcpy(&whole, desc, sizeof whole);
    }
    if (!describeControl(typeName, desc, control.get())) {
        h->fault(std::string("addControl of type \"") + (typeName ? typeName : "(none)") +
                 "\" with a descriptor of type " + (desc ? std::to_string(desc->type) : "(none)"));
        return nullptr;
    }
    control->label = label ? label : "";
    control->record.draw = controlDraw;
    control->record.get = controlGet;
    control->record.set = controlSet;
    // The control lives on the heap, so this pointer and the record address returned below remain
    // valid when the unique_ptr moves into the panel and when the panel's vector grows.
    control->record.priv_data = control.get();
    panel->controls.push_back(std::move(control));
    return &panel->controls.back()->record;
}

// Text controls are passed over because they hold no value to answer. When two controls share a
// label, the first one added is taken.
HostControl* findInPanel(HostPanel* panel, const std::string& label) {
    for (auto& control : panel->controls)
        if (control->kind != CONTROL_TEXT && control->label == label) return control.get();
    return nullptr;
}

int panelOpen(LWPanelID id, int flags) {
    HostModel* h = host();
    h->call(CALL_OPEN);
    HostPanel* panel = findPanel(id);
    if (!panel || panel->destroyed) {
        h->fault("open of an unknown or destroyed panel");
        return 0;
    }
    // Stored before the answers and the atOpen hook, so that values read from within the hook do
    // not count as read too early.
    panel->openFlags = flags;
    // A host reads text lines and items while the panel is up.
    for (const auto& control : panel->controls)
        if (control->linePointers && copyList(control->linePointers) != control->lines)
            h->fault("the lines of \"" + control->label + "\" changed before the panel opened");
    // An answer whose label is not on this panel is skipped without a fault, so one script can
    // serve several panels. For a choice the number is cut to an integer, 2.0 giving item 2.
    for (const auto& answer : h->script.answers) {
        HostControl* control = findInPanel(panel, answer.first);
        if (!control) continue;
        if (control->kind == CONTROL_CHOICE) {
            control->item = static_cast<int32_t>(answer.second);
        } else {
            control->number = answer.second;
        }
    }
    int confirmed = h->script.confirm ? 1 : 0;
    // The hook runs after the answers are in place, and its return value replaces the scripted
    // confirmation altogether.
    if (h->script.atOpen) confirmed = h->script.atOpen(h, panel);
    return confirmed;
}

// ---- object import local ------------------------------------------------------------

void objectDone(void* data) {
    HostModel* h = hostOf(data);
    // call() must come before the count goes up. It reports any object call once doneCalls is
    // nonzero, so the first done passes and a second one is reported as "done after done".
    h->call(CALL_DONE);
    h->doneCalls++;
}

void objectLayer(void* data, int32_t number, const char* name) {
    HostModel* h = hostOf(data);
    h->call(CALL_LAYER);
    h->layerCalls++;
    h->layerNumber = number;
    h->layerName = name;
}

void objectPivot(void* data, const LWFVector position) {
    HostModel* h = hostOf(data);
    h->call(CALL_PIVOT);
    h->pivotCalls++;
    if (!position) {
        h->fault("a pivot without a position");
        return;
    }
    h->pivot = {{position[0], position[1], position[2]}};
}

// Room for the next element of an array that grows one element at a time.
// Four times the room each time: every growth copies the array and touches
// fresh pages, and a page fault costs more than the copy; room not yet
// filled costs address space only.
template <typename Array>
void makeRoom(Array* array) {
    // Capacities run 1024, 4096, 16384 and so on, so the 1025th element causes the second growth.
    // After it returns, one push_back cannot reallocate, so a failed allocation shows up here,
    // before any element is added.
    if (array->size() == array->capacity()) array->reserve(array->capacity() < 1024 ? 1024 : array->capacity() * 4);
}

// With a UV map, each point's value must have come before anything else.
// Called once a point: the test is inline, the fault out of the way.
[[gnu::noinline, gnu::cold]] void faultMissingUv(HostModel* h, const char* before, size_t point) {
    h->fault("point " + std::to_string(point) + " without its UV value before " + before);
}

inline void checkUvsComplete(HostModel* h, const char* before) {
    // Without a vmap there is nothing to wait for. Values are accepted strictly in point order, so
    // the number of values is also the index of the first point that lacks one.
    if (h->vmapCalls && h->uvs.size() != h->points.size()) faultMissingUv(h, before, h->uvs.size());
}

LWPntID objectPoint(void* data, const LWFVector position) {
    HostModel* h = hostOf(data);
    // A point whose value never came is found by the next value (it no
    // longer follows its point), by the first polygon, or at the end.
    h->call(CALL_POINT);
    // Compares with the number of points held, which a refusal does not change. With refusePointAt
    // at 5, the sixth point and any after it are refused, unlike refuseControlAt, which hits a
    // single call.
    if (static_cast<long>(h->points.size()) == h->script.refusePointAt) return nullptr;
    if (!position) {
        h->fault("a point without a position");
        return nullptr;
    }
    try {
        makeRoom(&h->points);
        h->points.push_back({{position[0], position[1], position[2]}});
    } catch (const std::bad_alloc&) {
        h->fault("more points than this host's memory holds");
        return nullptr;
    }
    // The index of the element just added, so the first point gets identifier 1.
    return identifierFor(h->points.size() - 1);
}

void objectVmap(void* data, uint32_t type, int32_t dimension, const char* name) {
    HostModel* h = hostOf(data);
    h->call(CALL_VMAP);
    // A second vmap is counted and reported but leaves the first one's type, dimension and name in
    // place.
    if (h->vmapCalls++) {
        h->fault("a second vmap");
        return;
    }
    // Reported without returning: the map is recorded below even when it breaks a rule, so the
    // import goes on and its later values are still checked against it.
    if (!h->points.empty()) h->fault("a vmap after the first point");
    if (type != LWVMAP_TXUV || dimension != 2 || !name)
        h->fault("a vmap of type " + fourCharacters(type) + ", dimension " + std::to_string(dimension) +
                 (name ? "" : ", without a name") + " (this host takes a named TXUV map of dimension 2)");
    h->vmapType = type;
    h->vmapDimension = dimension;
    h->vmapName = name ? name : "";
}

// Why a vmapVal breaks the rules, found only once one does: the host's
// fast path below tests everything at once, since every point of a million
// has its value.
[[gnu::noinline, gnu::cold]] void faultUvValue(HostModel* h, LWPntID point) {
    // These two may be followed by a further fault from the tests below, so one bad call can leave
    // more than one entry.
    if (h->aborted) h->fault("vmapVal after the user aborted");
    if (h->doneCalls) h->fault("vmapVal after done");
    if (!h->vmapCalls) {
        h->fault("a vmapVal before vmap");
        return;
    }
    const int64_t index = indexOf(point, h->points.size());
    // At least one earlier point was passed over. With 5 points and 3 values, the value due next
    // was that of point 3, and that is the point named.
    if (h->uvs.size() + 1 < h->points.size()) {
        faultMissingUv(h, "the next point's", h->uvs.size());
    } else if (index < 0 || static_cast<size_t>(index) + 1 != h->points.size() ||
               h->calls.back().first != CALL_POINT) {
        // calls is not empty here, because a vmap was already counted and recorded by the time
        // this branch is reached.
        h->fault("a vmapVal that does not follow its point");
    } else if (h->uvs.size() == h->points.size()) {
        h->fault("a second vmapVal for point " + std::to_string(index));
    } else {
        h->fault("a vmapVal without values");
    }
}

// Every UV value received, finite within [0, 1]; NaN fails both comparisons.
// The first pass has no branch, so that it runs as vector code; the second
// finds the value to name, only when there is one.
void checkUvValues(HostModel* h) {
    // The pairs lie next to each other in the vector, so they are walked as one flat run of
    // floats, two per point. The null case keeps uvs[0] from being evaluated on an empty vector.
    const float* values = h->uvs.empty() ? nullptr : h->uvs[0].data();
    const size_t count = 2 * h->uvs.size();
    int inside = 1;
    // Plain & evaluates both comparisons with no jump, where && would bring one. A single value
    // outside the range turns inside to 0 for good.
    for (size_t i = 0; i < count; ++i) inside &= (values[i] >= 0.0f) & (values[i] <= 1.0f);
    if (inside) return;
    for (size_t i = 0; i < h->uvs.size(); ++i) {
        const std::array<float, 2>& uv = h->uvs[i];
        // Written as the negation of "in range" because a NaN makes the comparisons false and is
        // caught this way; testing for below 0 or above 1 would let it through.
        if (!(uv[0] >= 0.0f && uv[0] <= 1.0f && uv[1] >= 0.0f && uv[1] <= 1.0f)) {
            h->fault("a UV value of point " + std::to_string(i) + " that is not finite within [0, 1]");
            return;
        }
    }
}

// Out of the fast path below: growing is rare, and its code would make
// every call save registers it never needs.
[[gnu::noinline]] bool growUvs(HostModel* h) {
    try {
        // On failure the vector is unchanged and the caller drops the value, so uvs stays a clean
        // prefix of the points.
        makeRoom(&h->uvs);
        return true;
    } catch (const std::bad_alloc&) {
        h->fault("more UV values than this host's memory holds");
        return false;
    }
}

void objectVmapVal(void* data, LWPntID point, const float* values) {
    HostModel* h = hostOf(data);
    // Counted but not written to the order of calls: each follows its point,
    // and the order then reads "point*n".
    h->callCounts[CALL_VMAP_VAL]++;
    // The value of the newest point, which has none yet, with nothing
    // called in between (a point is the last call: the order folds repeats).
    const size_t valued = h->uvs.size();
    // With 3 values held, the identifier must be that of index 3, which is 4, and there must be
    // exactly 4 points. That last test also proves that a point was recorded, so calls.back() is
    // only reached when calls has an entry.
    const bool follows = point == identifierFor(valued) && valued + 1 == h->points.size() &&
                         h->calls.back().first == CALL_POINT;
    // The values themselves are checked all at once when the import ends
    // (checkUvValues): one tight loop costs less than a test a call.
    if (!(follows && values && h->vmapCalls && !(h->aborted | h->doneCalls))) {
        faultUvValue(h, point);
        return;
    }
    if (h->uvs.size() == h->uvs.capacity() && !growUvs(h)) return;
    // Room is made: this cannot reallocate, nor throw.
    h->uvs.push_back({{values[0], values[1]}});
}

LWPolID objectPolygon(void* data, uint32_t type, int32_t flags, int32_t numPoints, const LWPntID* ids) {
    HostModel* h = hostOf(data);
    h->call(CALL_POLYGON);
    // Looked at only while no polygon is held, so a large import does not pay for it on each
    // polygon.
    if (h->polygons.empty()) checkUvsComplete(h, "the first polygon");
    if (type != LWPOLTYPE_FACE) {
        h->fault("a polygon of type " + fourCharacters(type) + " (this host takes FACE)");
        return nullptr;
    }
    if (numPoints != 3 || !ids || flags != 0) {
        h->fault("a polygon of " + std::to_string(numPoints) + " points with flags " + std::to_string(flags) +
                 " (this host takes triangles, flags 0)");
        return nullptr;
    }
    // The corners are resolved before the scripted refusal is considered, so a polygon with a bad
    // point is reported even at the index the script would refuse.
    std::array<uint32_t, 3> corners;
    for (int k = 0; k < 3; ++k) {
        int64_t index = indexOf(ids[k], h->points.size());
        if (index < 0) {
            h->fault("polygon " + std::to_string(h->polygons.size()) + " names a point this import never created");
            return nullptr;
        }
        corners[k] = static_cast<uint32_t>(index);
    }
    if (static_cast<long>(h->polygons.size()) == h->script.refusePolygonAt) return nullptr;
    try {
        // Both arrays get their room before either grows. If one allocation fails, neither push
        // has happened and polygons and polygonTag keep the same length.
        makeRoom(&h->polygons);
        makeRoom(&h->polygonTag);
        h->polygons.push_back(corners);
        // -1 stands for "no tag yet" until objectPolTag puts an index into tagNames here.
        h->polygonTag.push_back(-1);
    } catch (const std::bad_alloc&) {
        h->fault("more polygons than this host's memory holds");
        return nullptr;
    }
    return identifierFor(h->polygons.size() - 1);
}

void objectPolTag(void* data, LWPolID polygon, uint32_t tagType, const char* tag) {
    HostModel* h = hostOf(data);
    // Counted but not written to the order of calls: each follows its
    // polygon, and the order then reads "polygon*n".
    if (h->aborted) h->fault("polTag after the user aborted");
    if (h->doneCalls) h->fault("polTag after done");
    int64_t index = indexOf(polygon, h->polygons.size());
    if (index < 0) {
        h->fault("a tag for a polygon this import never created");
        return;
    }
    if (tagType != LWPTAG_SURF || !tag) {
        h->fault("a polygon tag of type " + fourCharacters(tagType) + " (expected SURF with a name)");
        return;
    }
    int32_t known = 0;
    while (known < static_cast<int32_t>(h->tagNames.size()) && h->tagNames[known] != tag) ++known;
    // Names are kept once, in order of first use, and polygons refer to them by index: tags "A",
    // "B", "A" give 0, 1, 0. A second tag for the same polygon replaces the first.
    if (known == static_cast<int32_t>(h->tagNames.size())) h->tagNames.push_back(tag);
    h->polygonTag[static_cast<size_t>(index)] = known;
}

// Splits a surface's body into its sub-chunks. Nothing past size is read,
// and the lengths must account for every byte: a host that trusted an
// overstated length would read past the module's chunk.
int readSurfaceChunks(int32_t size, const void* chunk, std::vector<HostSurfaceChunk>* chunks, std::string* why) {
    // The reasons are sentence endings: objectSurface puts "a surface chunk " in front of them.
    // Sub-chunks read before the error remain in the output, and the caller has to clear them.
    if (size < 0) {
        *why = "of size " + std::to_string(size);
        return 0;
    }
    if (size > 0 && !chunk) {
        *why = "of " + std::to_string(size) + " bytes without data";
        return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(chunk);
    size_t at = 0;
    const size_t end = static_cast<size_t>(size);
    while (at < end) {
        // A header is four bytes of identifier and two of length. This test also guarantees that
        // the subtraction of 6 further down cannot wrap below zero.
        if (end - at < 6) {
            *why = "that ends within a sub-chunk's header at byte " + std::to_string(at);
            return 0;
        }
        HostSurfaceChunk sub;
        sub.id.assign(reinterpret_cast<const char*>(bytes + at), 4);
        // The length is stored high byte first, so the bytes 01 02 mean 258.
        const size_t length = size_t(bytes[at + 4]) << 8 | bytes[at + 5];
        // Bodies are padded to an even size and the length leaves the pad byte out. A length of 5
        // takes 6 bytes, so the next header starts 12 bytes after this one; the pad byte must be
        // present but is not kept in data.
        const size_t padded = length + (length & 1);
        if (end - at - 6 < padded) {
            *why = "whose " + sub.id + " says " + std::to_string(length) + " bytes where " +
                   std::to_string(end - at - 6) + " remain";
            return 0;
        }
        sub.data.assign(bytes + at + 6, bytes + at + 6 + length);
        if (sub.id == "SMAN") {
            float angle = 0.0f;
            if (length == 4) {
                // Built by shifts so that the result does not depend on this machine's byte order:
                // 3F 80 00 00 gives 0x3F800000, which is 1.0. The memcpy below reinterprets the
                // bits without breaking the aliasing rules.
                const uint32_t bits = uint32_t(sub.data[0]) << 24 | uint32_t(sub.data[1]) << 16 |
                                      uint32_t(sub.data[2]) << 8 | sub.data[3];
                std::memcpy(&angle, &bits, sizeof angle);
            }
            if (length != 4 || !std::isfinite(angle)) {
                *why = "whose smoothing angle is not one finite float";
                return 0;
            }
        }
        chunks->push_back(std::move(sub));
        at += 6 + padded;
    }
    return 1;
}

void objectSurface(void* data, const char* base, const char* ref, int32_t chunkSize, const void* chunk,
                   int32_t flags) {
    HostModel* h = hostOf(data);
    h->call(CALL_SURFACE);
    h->surfaceCalls++;
    if (!base) {
        h->fault("a surface without a name");
        return;
    }
    if (flags != 0) h->fault("a surface with flags " + std::to_string(flags));
    h->surfaceBase = base;
    h->surfaceRef = ref ? ref : "";
    // Each surface replaces the one before, so what remains after an import is the last surface,
    // while surfaceCalls tells how many there were.
    h->surfaceChunks.clear();
    std::string why;
    if (!readSurfaceChunks(chunkSize, chunk, &h->surfaceChunks, &why)) {
        h->surfaceChunks.clear();
        h->fault("a surface chunk " + why);
    }
}

// ---- image loader local and protocol ----------------------------------------------------

void imageSetSize(void* data, int width, int height) {
    HostModel* h = hostOf(data);
    h->call(CALL_SET_SIZE);
    if (h->sized) {
        h->fault("a second setSize");
        return;
    }
    uint64_t bytes = HostModel::pixelBytes(h->pixelType);
    if (width <= 0 || height <= 0 ||
        bytes * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > IMAGE_BYTES_LIMIT) {
        h->fault("an image size of " + std::to_string(width) + " x " + std::to_string(height));
        return;
    }
    bytes *= static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    try {
        // Lines never sent stay zero here, and lineSeen is what tells them apart from lines that
        // were sent black.
        h->pixels.assign(static_cast<size_t>(bytes), 0);
        h->lineSeen.assign(static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        h->fault("an image too large for this host's memory");
        return;
    }
    // Set only after both allocations succeeded. If one fails, sized stays 0 and imageSendLine
    // turns lines away instead of writing into a buffer that is too small.
    h->width = width;
    h->height = height;
    h->sized = 1;
}

int imageSendLine(void* data, int lineNumber, const void* pixels) {
    HostModel* h = hostOf(data);
    h->call(CALL_SEND_LINE);
    if (!h->sized) {
        h->fault("a line before the image's size");
        return IPSTAT_FAILED;
    }
    if (lineNumber < 0 || lineNumber >= h->height) {
        h->fault("line " + std::to_string(lineNumber) + " of an image of " + std::to_string(h->height) + " lines");
        return IPSTAT_FAILED;
    }
    if (!pixels) {
        h->fault("line " + std::to_string(lineNumber) + " without pixels");
        return IPSTAT_FAILED;
    }
    const size_t rowBytes = HostModel::pixelBytes(h->pixelType) * static_cast<size_t>(h->width);
    std::memcpy(h->pixels.data() + rowBytes * static_cast<size_t>(lineNumber), pixels, rowBytes);
    h->lineSeen[static_cast<size_t>(lineNumber)] = 1;
    // Lines may come in any order and more than once. A repeat overwrites the pixels, while
    // lineOrder keeps each arrival.
    h->lineOrder.push_back(lineNumber);
    return IPSTAT_OK;
}

int imageProtocolDone(void* data, int error) {
    HostModel* h = hostOf(data);
    h->call(CALL_PROTOCOL_DONE);
    if (h->protocolDoneCalls++) h->fault("the protocol's done called twice");
    h->protocolDoneError = error;
    // The scripted result is given only when the module reports no error and no fault has been
    // recorded so far in the whole import. A second call has just added a fault, so it gets
    // failure.
    h->doneResult = (error == 0 && h->faults.empty()) ? h->script.protocolResult : IPSTAT_FAILED;
    return h->doneResult;
}

LWImageProtocol* imageBegin(void* data, int pixelType) {
    HostModel* h = hostOf(data);
    h->call(CALL_BEGIN);
    if (h->begun) {
        h->fault("a second begin");
        return nullptr;
    }
    h->pixelType = pixelType;
    if (HostModel::pixelBytes(pixelType) == 0) {
        h->fault("an image of pixel type " + std::to_string(pixelType));
        return nullptr;
    }
    h->begun = 1;
    // begun is already set at this point: a refused protocol still counts as a begin, and a second
    // attempt is reported.
    if (!h->script.answerProtocol) return nullptr;
    h->protocol.type = pixelType;
    return &h->protocol;
}

void imageLocalDone(void* data, LWImageProtocol* protocol) {
    HostModel* h = hostOf(data);
    h->call(CALL_LOCAL_DONE);
    h->localDoneCalls++;
    h->finishedProtocol = protocol;
    // A snapshot, since the module may still change the result between this call and its return.
    h->resultAtLocalDone = h->imageLocal.result;
    if (!h->begun || protocol != &h->protocol) h->fault("done with a protocol this import never began");
}

// ---- progress monitor ------------------------------------------------------------------

void monitorInit(void* data, uint32_t total) {
    HostModel* h = hostOf(data);
    h->call(CALL_MONITOR_INIT);
    if (h->monitored.initCalls++) h->fault("the monitor's init called twice");
    h->monitored.total = total;
    if (h->script.atMonitor) h->script.atMonitor(h);
}

int monitorStep(void* data, uint32_t increment) {
    HostModel* h = hostOf(data);
    // call() reports any step made after an abort, so the module is expected to stop stepping as
    // soon as it has been answered 1 once.
    h->call(CALL_MONITOR_STEP);
    HostMonitorRecord* m = &h->monitored;
    if (!m->initCalls) h->fault("a monitor step before init");
    if (m->doneCalls) h->fault("a monitor step after done");
    m->stepCalls++;
    if (increment > 0) m->advancingCalls++;
    m->steps += increment;
    if (m->steps > m->total) h->fault("monitor steps beyond the total given to init");
    // Only steps with a positive increment count here. With abortAtStep at 3, the increments 10,
    // 0, 10, 10 abort on the fourth call, the third that advances.
    const bool scripted = increment > 0 && m->advancingCalls == h->script.abortAtStep;
    // Unlike the scripted step, the flag also takes effect on a call with increment 0. The abort
    // is entered once and never taken back, so abortedAtStep keeps the moment it began.
    if (!h->aborted && (scripted || (h->script.abortFlag && *h->script.abortFlag))) {
        h->aborted = 1;
        m->abortedAtStep = m->advancingCalls;
    }
    // Runs after the abort was decided, so a flag raised inside the hook is noticed at the next
    // step.
    if (h->script.atMonitor) h->script.atMonitor(h);
    return h->aborted ? 1 : 0;
}

void monitorDone(void* data) {
    HostModel* h = hostOf(data);
    h->call(CALL_MONITOR_DONE);
    if (!h->monitored.initCalls) h->fault("the monitor's done without init");
    if (h->monitored.doneCalls++) h->fault("the monitor's done called twice");
    if (h->script.atMonitor) h->script.atMonitor(h);
}

// Indexed by HostCall, so the order must be that of the enumeration. The names go into faults and
// into the summaries, where a change would alter the text that is compared.
const char* const CALL_NAMES[CALL_KIND_COUNT] = {
    "create", "destroy", "open", "addControl", "set", "get", "layer", "pivot", "vmap", "point", "vmapVal",
    "polygon", "surface", "done", "begin", "setSize", "sendLine", "protocolDone", "localDone", "init", "step",
    "monitorDone",
};

// Relies on the object import's calls standing together in the enumeration, from layer to done. A
// new kind placed between them is treated as one of them.
int isObjectLocalCall(HostCall kind) { return kind >= CALL_LAYER && kind <= CALL_DONE; }

// After an abort the module may only close what it began.
int closesAfterAbort(HostCall kind) {
    return kind == CALL_PROTOCOL_DONE || kind == CALL_LOCAL_DONE || kind == CALL_MONITOR_DONE;
}

}  // namespace

const char* hostCallName(HostCall call) { return CALL_NAMES[call]; }

HostModel* currentHostModel() { return g_current; }

HostModel::HostModel() {
    g_current = this;
    fillLaterMembers<3>(g_drawFuncs);
    panelFuncs = LWPanelFuncs{panelCreate,     panelDestroy, panelOpen, panelHandle,      panelDraw,
                              panelClose,      panelGet,     panelSet,  panelAddControl,  panelNextControl,
                              g_drawFuncs,     nullptr,      global};

    // Clears the record first; offerFailureBuffer below writes the buffer's address and length
    // into it and therefore has to come afterwards.
    std::memset(&objectLocal, 0, sizeof objectLocal);
    objectLocal.result = -1;  // a module that answers nothing is told apart from every result code
    // The same pointer comes back as the first argument of each callback, where hostOf compares it
    // with the current model. A model must therefore not be copied or moved once built.
    objectLocal.data = this;
    objectLocal.done = objectDone;
    objectLocal.layer = objectLayer;
    objectLocal.pivot = objectPivot;
    objectLocal.parent = objectParent;
    objectLocal.lFlags = objectLFlags;
    objectLocal.point = objectPoint;
    objectLocal.vmap = objectVmap;
    objectLocal.vmapVal = objectVmapVal;
    objectLocal.polygon = objectPolygon;
    objectLocal.polTag = objectPolTag;
    objectLocal.surface = objectSurface;
    objectLocal.vmapPDV = objectVmapPDV;
    fillLaterMembers<0>(objectRecord.later);
    offerFailureBuffer(128, '#');

    std::memset(&imageLocal, 0, sizeof imageLocal);
    imageLocal.priv_data = this;
    imageLocal.result = -1;
    imageLocal.begin = imageBegin;
    imageLocal.done = imageLocalDone;
    fillLaterMembers<1>(imageRecord.later);

    protocol = LWImageProtocol{0, this, imageProtocolDone, imageSetSize, protocolSetParam, imageSendLine, protocolSetMap};
    fillLaterMembers<2>(protocolRecord.later);

    monitor = LWMonitor{this, monitorInit, monitorStep, monitorDone};
}

HostModel::~HostModel() {
    // Leaves the pointer alone when a newer model has taken over in the meantime.
    if (g_current == this) g_current = nullptr;
}

void* HostModel::global(const char* serviceName, int useMode) {
    HostModel* h = host();
    // The service lookup gets no data pointer, so a module that asks after the model is gone
    // receives null.
    if (!h) return nullptr;
    if (useMode != 0) h->fault("a service asked for with use mode " + std::to_string(useMode));
    if (!serviceName) {
        h->fault("a service asked for without a name");
        return nullptr;
    }
    h->servicesAsked.push_back(serviceName);
    // One name is answered, by exact comparison, and an empty setting offers no panels at all.
    // Anything else ends up in refusedServices, while servicesAsked holds both kinds.
    if (!h->script.panelServices.empty() && h->script.panelServices == serviceName) return &h->panelFuncs;
    h->refusedServices.push_back(serviceName);
    return nullptr;
}

void HostModel::offerFailureBuffer(int32_t length, char fill) {
    // For a length of 128 this makes 144 bytes: 128 of fill and 16 canaries. The assignment may
    // move the buffer, so the pointer in the record has to be set again afterwards.
    failedBuf.assign(static_cast<size_t>(length) + FAILURE_CANARY_BYTES, FAILURE_CANARY);
    std::fill(failedBuf.begin(), failedBuf.begin() + length, fill);
    objectLocal.failedBuf = failedBuf.data();
    objectLocal.failedLen = length;
    offeredFailedLen = length;
}

std::string HostModel::message() const {
    // strnlen stops at the offered length, so a message without its terminating zero comes out
    // whole but without the canaries.
    return std::string(failedBuf.data(), strnlen(failedBuf.data(), static_cast<size_t>(offeredFailedLen)));
}

int HostModel::runObjectImport(ActivateFunc* activate, int version) {
    // Chosen at the start of each run, so the script can be changed up to the moment the import
    // begins.
    objectLocal.monitor = script.offerMonitor ? &monitor : nullptr;
    const int answer = activate(version, global, &objectLocal, nullptr);
    checkObjectImport(answer);
    return answer;
}

int HostModel::runImageImport(ActivateFunc* activate, int version) {
    imageLocal.monitor = script.offerMonitor ? &monitor : nullptr;
    const int answer = activate(version, global, &imageLocal, nullptr);
    checkImageImport();
    return answer;
}

namespace {

void checkMonitor(HostModel* h, int result) {
    // A module that never calls init owes no done. After an init, exactly one is expected, also
    // when the import failed or was aborted.
    if (h->monitored.initCalls && h->monitored.doneCalls != 1)
        h->fault("the monitor's done called " + std::to_string(h->monitored.doneCalls) + " times after its init");
    if (h->aborted && result != IPSTAT_ABORT)
        h->fault("result " + std::to_string(result) + " after the user aborted (expected 3)");
}

}  // namespace

void HostModel::checkObjectImport(int activation) {
    checkUvValues(this);
    const size_t length = static_cast<size_t>(offeredFailedLen);
    for (size_t i = length; i < failedBuf.size(); ++i) {
        if (failedBuf[i] != FAILURE_CANARY) {
            fault("a failure message written past the end of its buffer");
            break;
        }
    }
    // Without a zero, the buffer is either untouched, all one character, or holds an unterminated
    // message. With fill '#', writing "abc" alone leaves '#' at the end, and the 'a' at the front
    // differs from it, which is a fault.
    const char fill = length > 0 ? failedBuf[length - 1] : 0;
    if (length > 0 && !std::memchr(failedBuf.data(), 0, length)) {
        for (size_t i = 0; i < length; ++i) {
            if (failedBuf[i] != fill) {
                fault("a failure message without its terminating zero");
                break;
            }
        }
    }
    if (activation != AFUNC_OK) {
        // The result still has its starting value of -1 only if the module wrote nothing there. A
        // module that declines the version must also not have made a single recorded call.
        if (objectLocal.result != -1 || calls.size() != 0) fault("a refused version, but the import went on");
        return;
    }
    if (objectLocal.result == IPSTAT_OK && doneCalls != 1)
        fault("success with done called " + std::to_string(doneCalls) + " times");
    // Values never outnumber points, since objectVmapVal adds one only when exactly one is
    // lacking, so the subtraction cannot wrap.
    if (objectLocal.result == IPSTAT_OK && vmapCalls && uvs.size() != points.size())
        fault("success with " + std::to_string(points.size() - uvs.size()) + " points without their UV value");
    checkMonitor(this, objectLocal.result);
}

void HostModel::checkImageImport() {
    checkMonitor(this, imageLocal.result);
    // A failed or aborted image may be incomplete; the size and the lines are demanded only of a
    // success.
    if (imageLocal.result != IPSTAT_OK) return;
    if (!sized) {
        fault("success without an image size");
        return;
    }
    for (int line = 0; line < height; ++line) {
        if (!lineSeen[static_cast<size_t>(line)]) {
            fault("success with line " + std::to_string(line) + " never sent");
            return;
        }
    }
    if (localDoneCalls != 1)
        fault("success with the local's done called " + std::to_string(localDoneCalls) + " times");
}

void HostModel::call(HostCall kind) {
    callCounts[kind]++;
    // The call is reported but still recorded below, so the order of calls shows what the module
    // really did.
    if (aborted && !closesAfterAbort(kind)) fault(std::string(CALL_NAMES[kind]) + " after the user aborted");
    if (doneCalls && isObjectLocalCall(kind)) fault(std::string(CALL_NAMES[kind]) + " after done");
    // Repeats are folded into a count, so a million points take one entry: three points and a
    // polygon become point with 3 and polygon with 1. The checks for "directly after its point"
    // read the last entry.
    if (!calls.empty() && calls.back().first == kind) {
        ++calls.back().second;
    } else {
        calls.push_back({kind, 1});
    }
}

void HostModel::fault(const std::string& what) { faults.push_back(what); }

std::string HostModel::summaryOf(std::initializer_list<HostCall> kinds) const {
    std::vector<std::pair<HostCall, long>> kept;
    for (const auto& c : calls) {
        bool wanted = false;
        for (HostCall k : kinds) wanted = wanted || k == c.first;
        if (!wanted) continue;
        // Leaving out other kinds can bring equal ones together, and these are joined again:
        // layer, step, point*2, step, point reads "layer point*3" for the object calls.
        if (!kept.empty() && kept.back().first == c.first) {
            kept.back().second += c.second;
        } else {
            kept.push_back(c);
        }
    }
    std::string text;
    for (const auto& c : kept) {
        if (!text.empty()) text += ' ';
        text += CALL_NAMES[c.first];
        if (c.second > 1) text += '*' + std::to_string(c.second);
    }
    return text;
}

std::string HostModel::objectCalls() const {
    return summaryOf({CALL_LAYER, CALL_PIVOT, CALL_VMAP, CALL_POINT, CALL_POLYGON, CALL_SURFACE, CALL_DONE});
}

double HostModel::smoothingAngle() const {
    for (const HostSurfaceChunk& sub : surfaceChunks) {
        // The first SMAN of the last surface counts; -1 means that there is none.
        if (sub.id != "SMAN" || sub.data.size() != 4) continue;
        const uint32_t bits = uint32_t(sub.data[0]) << 24 | uint32_t(sub.data[1]) << 16 | uint32_t(sub.data[2]) << 8 |
                              sub.data[3];
        float angle;
        std::memcpy(&angle, &bits, sizeof angle);
        return angle;
    }
    return -1.0;
}

std::string HostModel::imageCalls() const {
    return summaryOf({CALL_BEGIN, CALL_SET_SIZE, CALL_SEND_LINE, CALL_PROTOCOL_DONE, CALL_LOCAL_DONE});
}

std::string HostModel::monitorCalls() const {
    return summaryOf({CALL_MONITOR_INIT, CALL_MONITOR_STEP, CALL_MONITOR_DONE});
}

// The newest panel, whether or not it has been destroyed since.
const HostPanel* HostModel::panel() const { return panels.empty() ? nullptr : panels.back().get(); }

const HostControl* HostModel::control(const std::string& label) const {
    if (!panel()) return nullptr;
    for (const auto& c : panel()->controls)
        if (c->label == label) return c.get();
    return nullptr;
}

const HostControl* HostModel::anyControl(const std::string& label) const {
    const HostControl* found = nullptr;
    // Has no early exit on purpose of the rule it keeps: when a label occurs on several panels,
    // the control added to the newest of them wins.
    for (const auto& p : panels)
        for (const auto& c : p->controls)
            if (c->kind != CONTROL_TEXT && c->label == label) found = c.get();
    return found;
}

std::vector<uint8_t> HostModel::lineBytes(int number) const {
    // An empty result means the line was never received, which a line of zero pixels is not.
    if (!sized || number < 0 || number >= height || !lineSeen[static_cast<size_t>(number)]) return {};
    const size_t rowBytes = pixelBytes(pixelType) * static_cast<size_t>(width);
    const uint8_t* row = pixels.data() + rowBytes * static_cast<size_t>(number);
    return std::vector<uint8_t>(row, row + rowBytes);
}

size_t HostModel::pixelBytes(int type) {
    switch (type) {
        case LWIMTYP_GREY8: return 1;
        case LWIMTYP_GREYFP: return 4;
        case LWIMTYP_RGBFP: return 12;
        case LWIMTYP_RGBA32: return 4;
    }
    // 0 marks a type this host does not take; imageBegin relies on it to refuse the image before
    // any size is computed.
    return 0;
}

// A module that reaches one member past the declared record must land exactly on later[0]. Padding
// in between would shift the numbers in the faults or let the call go through an unset pointer.
static_assert(offsetof(WithLaterMembers<LWObjectImport>, later) == sizeof(LWObjectImport),
              "the object import local's later members follow it directly");
static_assert(offsetof(WithLaterMembers<LWImageLoaderLocal>, later) == sizeof(LWImageLoaderLocal),
              "the image loader local's later members follow it directly");
static_assert(offsetof(WithLaterMembers<LWImageProtocol>, later) == sizeof(LWImageProtocol),
              "the image protocol's later members follow it directly");
