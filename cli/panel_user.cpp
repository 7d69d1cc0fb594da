// The command-line user at the module's panels. See panel_user.h.
#include "panel_user.h"

#include <charconv>

namespace {

// A number as a panel shows it: six significant digits, the same in every
// locale.
std::string displayNumber(double value) {
    // The result is built from end.ptr because to_chars writes no terminating zero. Six digits in
    // general form fit easily in 64 characters, so the error code is not read: 1234567 comes out
    // as 1.23457e+06.
    char text[64];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, end.ptr);
}

const char* controlKindName(HostControlKind kind) {
    switch (kind) {
        case CONTROL_TEXT: return "text";
        case CONTROL_FLOAT: return "float";
        case CONTROL_PERCENT: return "percent";
        case CONTROL_CHOICE: return "choice";
    }
    // Reached only by a value outside the cases above. A new kind needs a case here and in
    // printPanel's switch.
    return "?";
}

// The panel's order decides, not the order of the labels: the first control matching any label
// wins. Text controls are passed over even when their label matches. The pointer returned still
// belongs to the panel.
HostControl* findControlIn(HostPanel* panel, const std::vector<std::string>& labels) {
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

// The density that gives the answer's number of triangles, from the count
// the panel shows; a panel without one is a warning, as a missing control is.
void typeTriangles(const PanelAnswer& answer, const HostPanel& panel, HostControl* control) {
    // Without the test for 0, densityForTriangles would take any budget as reaching the full grid
    // and set 100 percent.
    const long long full = panelFullGridTriangles(panel);
    if (control->kind != CONTROL_PERCENT || full == 0) {
        std::fprintf(stderr, "terravane: warning: %s ignored: the panel \"%s\" shows no count of a full grid's triangles\n",
                     answer.option.c_str(), panel.title.c_str());
        return;
    }
    control->number = densityForTriangles(static_cast<long long>(answer.number), full);
}

// The user types the answers into the panel; what the panel lacks is a
// warning, not an error.
void typeAnswers(const PanelUser* user, HostPanel* panel) {
    // Answers are applied in order, so when two reach the same control the later one stands. One
    // that doesn't fit is skipped and the rest still apply.
    for (const PanelAnswer& answer : user->answers) {
        HostControl* control = findControlIn(panel, answer.labels);
        if (!control) {
            std::fprintf(stderr, "terravane: warning: %s ignored: the panel \"%s\" has no control %s\n",
                         answer.option.c_str(), panel->title.c_str(), quotedLabels(answer.labels).c_str());
            continue;
        }
        if (answer.kind == ANSWER_TRIANGLES) {
            typeTriangles(answer, *panel, control);
        } else if (answer.kind == ANSWER_ITEM) {
            // The negative test must come before the cast, which would turn -1 into a huge index.
            // Items count from 0: with three lines, 0 to 2 pass.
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

// Returns 0 for Cancel and 1 for OK. Printing comes first, so the listing shows the values from
// before any answer is typed, and appears even when the panel is cancelled.
int answerAtOpen(HostModel* host, HostPanel* panel) {
    const PanelUser* user = static_cast<const PanelUser*>(host->script.panelUser);
    if (user->printPanels) printPanel(*panel, stderr);
    if (user->cancel) return 0;
    typeAnswers(user, panel);
    return 1;
}

}  // namespace

// Only the pointer is stored, so user must outlive every panel the host opens. Both fields are set
// together because answerAtOpen casts panelUser back and uses it unchecked.
void seatPanelUser(HostModel* host, PanelUser* user) {
    host->script.panelUser = user;
    host->script.atOpen = answerAtOpen;
}

long long panelFullGridTriangles(const HostPanel& panel) {
    static const char PREFIX[] = "Polygons in a full size grid mesh: ";
    for (const auto& control : panel.controls) {
        for (const std::string& line : control->lines) {
            // The length leaves out the prefix's terminating zero. A line shorter than the prefix
            // compares unequal and is skipped.
            if (line.compare(0, sizeof PREFIX - 1, PREFIX) != 0) continue;
            long long count = 0;
            const char* first = line.c_str() + sizeof PREFIX - 1;
            std::from_chars_result end = std::from_chars(first, line.c_str() + line.size(), count);
            // The first line with the prefix settles the answer. A number that is missing, too
            // large for long long or not positive gives 0, which callers read as no count.
            return end.ec == std::errc() && count > 0 ? count : 0;
        }
    }
    return 0;
}

double densityForTriangles(long long triangles, long long fullGridTriangles) {
    if (triangles >= fullGridTriangles) return 100.0;
    // For 500 of 2000 this gives 500.5 / 2000 * 100 = 25.025 percent; 2000 times that is 500.5,
    // which truncates to 500. An exact 25 could land just under 500 after rounding and lose a
    // triangle.
    return (static_cast<double>(triangles) + 0.5) / static_cast<double>(fullGridTriangles) * 100.0;
}

void printPanel(const HostPanel& panel, FILE* out) {
    std::fprintf(out, "panel \"%s\"\n", panel.title.c_str());
    for (auto& control : panel.controls) {
        const char* kind = control->typeName == "PopupControl" ? "popup" : controlKindName(control->kind);
        std::fprintf(out, "  %s \"%s\"", kind, control->label.c_str());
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
        // A choice prints like: choice "Mode" = 1; items: "A" | "B", where 1 is the zero-based
        // index and so means "B".
        for (size_t i = 0; i < control->lines.size(); ++i)
            std::fprintf(out, "%s\"%s\"", i ? " | " : (control->kind == CONTROL_TEXT ? ": " : "; items: "),
                         control->lines[i].c_str());
        std::fprintf(out, "\n");
    }
}
