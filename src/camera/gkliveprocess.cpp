/*
 * Gives the abstract live run its defaulted virtual destructor, out of line.
 */
#include "gkliveprocess.h"

GkLiveProcess::~GkLiveProcess() = default;
