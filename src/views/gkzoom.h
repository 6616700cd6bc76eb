// The zoom steps of the views, in per cent, shared by the zoom box of the main tool bar.
#pragma once

extern const int g_zoom[12];
// The number of steps, set at start.
extern int g_zoomcnt;
