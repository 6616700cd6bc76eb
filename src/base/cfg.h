// Settings-store helpers: one 64-bit integer under a group and a key, each access with its own
// store object.
#pragma once

struct stParam;

void cfgWrite(const char *group, const char *key, long long value);
// The stored value, or def when the key is absent, limited to [min, max]; a stored text that is not
// a number reads as 0.
long long cfgRead(const char *group, const char *key, long long def, long long min, long long max);
// The same with the default, minimum and maximum of a camera parameter.
long long cfgRead(const char *group, const char *key, const stParam *param);
void delay(unsigned long milliseconds);
