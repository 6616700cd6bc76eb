#include "gktime.h"

void formatTime(unsigned long long us, unsigned int &h, unsigned int &m, unsigned int &s,
                unsigned int &ms, unsigned int &usRest)
{
    // Beyond 2^32 hours (only the largest 64-bit durations) the hours saturate, never wrap.
    const unsigned long long hours = us / 3600000000ULL;
    h = hours > 0xFFFFFFFFULL ? 0xFFFFFFFFU : static_cast<unsigned int>(hours);
    us %= 3600000000ULL;
    m = static_cast<unsigned int>(us / 60000000ULL);
    us %= 60000000ULL;
    s = static_cast<unsigned int>(us / 1000000ULL);
    us %= 1000000ULL;
    ms = static_cast<unsigned int>(us / 1000ULL);
    usRest = static_cast<unsigned int>(us % 1000ULL);
}
