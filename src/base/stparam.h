// One camera parameter: its value, its range and whether the open camera has it.
#pragma once

struct stParam
{
    long long value = 0;
    long long min = 0;
    long long max = 0;
    bool supported = false;
};

inline void setParam(stParam &p, long long value, long long min, long long max, bool supported)
{
    p.value = value;
    p.min = min;
    p.max = max;
    p.supported = supported;
}
