// The command-line host's exit statuses, apart from the runner that decides
// them so that the progress bar, which only names the outcome, and main can
// use them without the runner. run_import.h says which run ends in which.
#pragma once

enum {
    EXIT_DONE = 0,
    EXIT_USAGE = 1,
    EXIT_NOT_RECOGNISED = 2,
    EXIT_BAD_FILE = 3,
    EXIT_CANCELLED = 4,
    EXIT_FAILED = 5,
    EXIT_REFUSED = 6,
};
