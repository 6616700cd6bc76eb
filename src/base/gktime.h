// Durations in microseconds split into the parts the panels, the dialogs and the status texts
// show.
#pragma once

// Whole hours, then whole minutes, seconds and milliseconds of the rest, and the remaining
// microseconds (0 to 999). Integer division throughout.
void formatTime(unsigned long long us, unsigned int &h, unsigned int &m, unsigned int &s,
                unsigned int &ms, unsigned int &usRest);
