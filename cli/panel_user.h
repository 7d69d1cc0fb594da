// The user at the module's panels, answering them from the command line: the
// controls named by the given answers take the answered values, the rest keep
// what the module set (a user who just presses OK), and --cancel answers
// Cancel. An answer for a control the panel lacks is a warning. --triangles
// answers the density from the count of a full grid's triangles that the
// panel shows. --print-panel shows each panel on standard error as it opens.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "hostmodel/host_model.h"

enum PanelAnswerKind {
    ANSWER_NUMBER,  // a float or percent control
    ANSWER_ITEM,    // a choice control's item index
    ANSWER_TRIANGLES, // a density control, for this number of triangles of the panel's full grid
};

// One value the user gives for a control, found by its label.
struct PanelAnswer {
    std::string option;              // the command-line option, for messages
    std::vector<std::string> labels; // the control's label (several when variants name it differently)
    PanelAnswerKind kind;
    double number;                   // ANSWER_NUMBER, ANSWER_TRIANGLES
    int item;                        // ANSWER_ITEM
};

struct PanelUser {
    std::vector<PanelAnswer> answers;
    int cancel;                      // answer every panel with Cancel
    int printPanels;                 // show each panel on standard error when it opens
};

// The full grid's triangles as a panel's status line shows them
// ("Polygons in a full size grid mesh: N"); 0 when it shows none.
long long panelFullGridTriangles(const HostPanel& panel);

// The percent of the full grid that gives the budget of triangles: half a
// triangle above it, so that the module's single-precision product,
// truncated, still reaches it; at most 100.
double densityForTriangles(long long triangles, long long fullGridTriangles);

// Makes user the one who answers host's panels.
void seatPanelUser(HostModel* host, PanelUser* user);

// Writes a panel as the user would see it (title, then each control's kind,
// label, value and items).
void printPanel(const HostPanel& panel, FILE* out);
