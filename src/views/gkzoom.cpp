/*
 * Holds the ascending zoom percentages and their count, which must agree.
 */
#include "gkzoom.h"

const int g_zoom[12] = { 10, 20, 25, 33, 50, 67, 75, 100, 150, 200, 300, 400 };
int g_zoomcnt = 12;
