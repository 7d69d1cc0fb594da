// Panel services of the command-line host and the answering of panels. See
// host_panel.h.
//
// Lists handed over by the module (choice items, text lines) are read up to
// their terminating nullptr, at most PANEL_LIST_LIMIT entries.
#include "host_panel.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

enum { PANEL_LIST_LIMIT = 1024 };

PanelSession* g_session = nullptr;

void addFault(const std::string& fault) {
    if (g_session) g_session->faults.push_back(fault);
}

Panel* findPanel(LWPanelID id) {
    if (!g_session) return nullptr;
    for (auto& panel : g_session->panels)
        if (panel.get() == id) return panel.get();
    return nullptr;
}

PanelControl* findControl(LWControl* record) {
    if (!g_session || !record) return nullptr;
    for (auto& panel : g_session->panels)
        for (auto& control : panel->controls)
            if (&control->record == record) return control.get();
    return nullptr;
}

std::vector<std::string> copyList(const char** list) {
    std::vector<std::string> copied;
    for (int i = 0; list && i < PANEL_LIST_LIMIT && list[i]; ++i) copied.push_back(list[i]);
    return copied;
}

// A number as a panel shows it: six significant digits, the same in every
// locale.
std::string displayNumber(double value) {
    char text[64];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, end.ptr);
}

const char* controlKindName(PanelControlKind kind) {
    switch (kind) {
        case CONTROL_TEXT: return "text";
        case CONTROL_FLOAT: return "float";
        case CONTROL_PERCENT: return "percent";
        case CONTROL_CHOICE: return "choice";
    }
    return "?";
}

// ---- control get and set ------------------------------------------------------

void controlGet(LWControl* record, int what, LWValue* value) {
    PanelControl* control = findControl(record);
    if (!control || !value) {
        addFault("get on an unknown control or without a value record");
        return;
    }
    if (what != CTL_VALUE || control->kind == CONTROL_TEXT) return;
    if (control->kind == CONTROL_CHOICE) {
        value->intv.type = LWT_INTEGER;
        value->intv.value = control->item;
    } else {
        value->flt.type = LWT_FLOAT;
        value->flt.value = control->number;
    }
    control->readBack = 1;
}

void controlSet(LWControl* record, int what, LWValue* value) {
    PanelControl* control = findControl(record);
    if (!control || !value) {
        addFault("set on an unknown control or without a value record");
        return;
    }
    if (what != CTL_VALUE || control->kind == CONTROL_TEXT) return;
    double given;
    if (value->type == LWT_INTEGER) {
        given = value->intv.value;
    } else if (value->type == LWT_FLOAT) {
        given = value->flt.value;
    } else {
        addFault("set \"" + control->label + "\" with a value record of type " + std::to_string(value->type));
        return;
    }
    if (control->kind == CONTROL_CHOICE) {
        int item = static_cast<int>(given);
        if (item < 0 || static_cast<size_t>(item) >= control->lines.size()) {
            addFault("set choice \"" + control->label + "\" to item " + std::to_string(item) + " of " +
                     std::to_string(control->lines.size()));
            return;
        }
        control->item = item;
    } else {
        control->number = given;
    }
}

// ---- panel services -------------------------------------------------------------

LWPanelID panelCreate(const char* title, void*) {
    if (!g_session) return nullptr;
    std::unique_ptr<Panel> panel(new Panel{title ? title : "", {}, 0, 0});
    g_session->panels.push_back(std::move(panel));
    return g_session->panels.back().get();
}

void panelDestroy(LWPanelID id) {
    Panel* panel = findPanel(id);
    if (!panel || panel->destroyed) {
        addFault("destroy of an unknown or destroyed panel");
        return;
    }
    panel->destroyed = 1;
}

// Reads the descriptor the way its type name says; nullptr when the two
// disagree or the name is not one this host knows.
int describeControl(const char* typeName, const LWPanControlDesc* desc, PanelControl* control) {
    if (!typeName || !desc) return 0;
    if (std::strcmp(typeName, "ChoiceControl") == 0 && desc->type == LWT_CHOICE) {
        control->kind = CONTROL_CHOICE;
        control->lines = copyList(desc->choice.items);
        return 1;
    }
    if (std::strcmp(typeName, "TextControl") == 0 && desc->type == LWT_TEXT) {
        control->kind = CONTROL_TEXT;
        control->lines = copyList(desc->text.text);
        return 1;
    }
    if (std::strcmp(typeName, "FloatControl") == 0 && desc->type == LWT_FLOAT_CONTROL) {
        control->kind = CONTROL_FLOAT;
        return 1;
    }
    if (std::strcmp(typeName, "PercentControl") == 0 && desc->type == LWT_RANGE) {
        control->kind = CONTROL_PERCENT;
        control->rangeMin = desc->range.min;
        control->rangeMax = desc->range.max;
        return 1;
    }
    return 0;
}

LWControl* panelAddControl(LWPanelID id, const char* typeName, LWPanControlDesc* desc, const char* label) {
    Panel* panel = findPanel(id);
    if (!panel || panel->destroyed) {
        addFault("addControl on an unknown or destroyed panel");
        return nullptr;
    }
    std::unique_ptr<PanelControl> control(new PanelControl{});
    if (!describeControl(typeName, desc, control.get())) {
        addFault(std::string("addControl of type \"") + (typeName ? typeName : "(none)") +
                 "\" with a descriptor of type " + (desc ? std::to_string(desc->type) : "(none)"));
        return nullptr;
    }
    control->label = label ? label : "";
    control->record.get = controlGet;
    control->record.set = controlSet;
    control->record.priv_data = control.get();
    panel->controls.push_back(std::move(control));
    return &panel->controls.back()->record;
}

PanelControl* findControlIn(Panel* panel, const std::vector<std::string>& labels) {
    for (auto& control : panel->controls)
        for (const std::string& label : labels)
            if (control->kind != CONTROL_TEXT && control->label == label) return control.get();
    return nullptr;
}

std::string quotedLabels(const std::vector<std::string>& labels) {
    std::string text;
    for (size_t i = 0; i < labels.size(); ++i) text += (i ? " or \"" : "\"") + labels[i] + "\"";
    return text;
}

// The user types the answers into the panel; what the panel lacks is a
// warning, not an error.
void answerPanel(Panel* panel) {
    for (const PanelAnswer& answer : g_session->answers) {
        PanelControl* control = findControlIn(panel, answer.labels);
        if (!control) {
            std::fprintf(stderr, "terravane: warning: %s ignored: the panel \"%s\" has no control %s\n",
                         answer.option.c_str(), panel->title.c_str(), quotedLabels(answer.labels).c_str());
            continue;
        }
        if (answer.kind == ANSWER_ITEM) {
            if (control->kind != CONTROL_CHOICE || answer.item < 0 ||
                static_cast<size_t>(answer.item) >= control->lines.size()) {
                std::fprintf(stderr, "terravane: warning: %s ignored: \"%s\" offers no such item\n",
                             answer.option.c_str(), control->label.c_str());
                continue;
            }
            control->item = answer.item;
        } else {
            if (control->kind != CONTROL_FLOAT && control->kind != CONTROL_PERCENT) {
                std::fprintf(stderr, "terravane: warning: %s ignored: \"%s\" takes no number\n",
                             answer.option.c_str(), control->label.c_str());
                continue;
            }
            control->number = answer.number;
        }
    }
}

int panelOpen(LWPanelID id, int) {
    Panel* panel = findPanel(id);
    if (!panel || panel->destroyed) {
        addFault("open of an unknown or destroyed panel");
        return 0;
    }
    panel->opened = 1;
    if (g_session->printPanels) printPanel(*panel, stderr);
    if (g_session->cancel) return 0;
    answerPanel(panel);
    return 1;
}

LWPanelFuncs g_panelFuncs = {panelCreate, panelDestroy, panelOpen, panelAddControl};

}  // namespace

void beginPanelSession(PanelSession* session) { g_session = session; }

void endPanelSession() { g_session = nullptr; }

void* hostGlobal(const char* serviceName, int) {
    if (!g_session || !serviceName) return nullptr;
    if (g_session->servicesName == serviceName) return &g_panelFuncs;
    g_session->refusedServices.push_back(serviceName);
    return nullptr;
}

const PanelControl* findPanelControl(const PanelSession& session, const std::string& label) {
    const PanelControl* found = nullptr;
    for (auto& panel : session.panels)
        for (auto& control : panel->controls)
            if (control->kind != CONTROL_TEXT && control->label == label) found = control.get();
    return found;
}

void printPanel(const Panel& panel, FILE* out) {
    std::fprintf(out, "panel \"%s\"\n", panel.title.c_str());
    for (auto& control : panel.controls) {
        std::fprintf(out, "  %s \"%s\"", controlKindName(control->kind), control->label.c_str());
        switch (control->kind) {
            case CONTROL_TEXT:
                break;
            case CONTROL_FLOAT:
                std::fprintf(out, " = %s", displayNumber(control->number).c_str());
                break;
            case CONTROL_PERCENT:
                std::fprintf(out, " = %s (%d..%d)", displayNumber(control->number).c_str(), control->rangeMin,
                             control->rangeMax);
                break;
            case CONTROL_CHOICE:
                std::fprintf(out, " = %d", control->item);
                break;
        }
        for (size_t i = 0; i < control->lines.size(); ++i)
            std::fprintf(out, "%s\"%s\"", i ? " | " : (control->kind == CONTROL_TEXT ? ": " : "; items: "),
                         control->lines[i].c_str());
        std::fprintf(out, "\n");
    }
}
