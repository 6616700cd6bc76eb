// One camera parameter: its value, its range and whether the open camera has it.
#pragma once

struct stParam
{
    long long value = 0;
    long long min = 0;
    long long max = 0;
    bool supported = false;
};
