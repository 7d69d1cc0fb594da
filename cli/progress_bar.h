// The command-line host's progress bar and Ctrl-C.
//
// The bar is drawn on standard error from the module's monitor calls: the
// phase as the host sees it (reading until the module shows a panel or begins
// an image, building once an object's layer is made, receiving while points,
// polygons or image lines arrive), the percentage of the monitor's total, and
// the time since the import began. The first Ctrl-C makes the monitor's next
// step answer "abort"; a second one ends the process at once.
#pragma once

#include "host_model.h"

struct ProgressBar {
    int draw;                 // draw on standard error
    double startSeconds;      // steady clock at the start
    int lastPercent;          // -1 before the first drawing
    int finished;
};

// Catches Ctrl-C from here on (see above).
void catchInterrupts();
// 1 once Ctrl-C was pressed.
int interrupted();

// Hands host a monitor that draws into bar (when draw is set) and answers
// "abort" after Ctrl-C.
void attachProgressBar(HostModel* host, ProgressBar* bar, int draw);
