// The panel services the command-line host offers a module, and the "user"
// who answers its panels from the command line.
//
// The services are offered under one name only (the host generation's), as a
// real host of that generation does. A panel is answered when the module opens
// it: the controls named by the given answers take the answered values, the
// rest keep what the module set (a user who just presses OK), and --cancel
// answers Cancel. An answer for a control the panel lacks is a warning.
// Controls stay readable after their panel is destroyed so that the values the
// module read back can be reported.
//
// The services have no context argument, so one session at a time is current
// (beginPanelSession / endPanelSession).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/lwhost.h"

enum PanelAnswerKind {
    ANSWER_NUMBER,  // a float or percent control
    ANSWER_ITEM,    // a choice control's item index
};

// One value the user gives for a control, found by its label.
struct PanelAnswer {
    std::string option;              // the command-line option, for messages
    std::vector<std::string> labels; // the control's label (several when variants name it differently)
    PanelAnswerKind kind;
    double number;                   // ANSWER_NUMBER
    int item;                        // ANSWER_ITEM
};

enum PanelControlKind {
    CONTROL_TEXT,
    CONTROL_FLOAT,
    CONTROL_PERCENT,
    CONTROL_CHOICE,
};

struct PanelControl {
    LWControl record;                // handed to the module; its priv_data points back here
    PanelControlKind kind;
    std::string label;
    std::vector<std::string> lines;  // text lines, or choice items
    int rangeMin, rangeMax;          // percent controls
    double number;                   // float and percent controls
    int item;                        // choice controls
    int readBack;                    // 1 once the module has read the value
};

struct Panel {
    std::string title;
    std::vector<std::unique_ptr<PanelControl>> controls;
    int opened;
    int destroyed;
};

struct PanelSession {
    std::string servicesName;            // the one name the services are offered under
    std::vector<PanelAnswer> answers;
    int cancel;                          // answer every panel with Cancel
    int printPanels;                     // show each panel on standard error when it opens
    std::vector<std::unique_ptr<Panel>> panels;
    std::vector<std::string> refusedServices;  // names asked for and not offered
    std::vector<std::string> faults;     // misuse of the services by the module
};

// Makes the session current; the global function and the services act on it.
void beginPanelSession(PanelSession* session);
void endPanelSession();

// The host's global function: the panel services under the session's name,
// nullptr for anything else.
void* hostGlobal(const char* serviceName, int useMode);

// The control with this label in any panel of the session (the last one
// made), or nullptr.
const PanelControl* findPanelControl(const PanelSession& session, const std::string& label);

// Writes a panel as the user would see it (title, then each control's kind,
// label, value and items).
void printPanel(const Panel& panel, FILE* out);
