// The swap of the first and third byte of every 3-byte pixel in a run of pixels: blue-green-red
// to red-green-blue and back. Used on every frame of the network camera, so it is vectorised
// where the processor allows it.
#pragma once

// Swaps the pixels' first and third bytes of `pixels` whole pixels from `data`; nothing outside
// the 3 * pixels bytes is read or written.
void swapFirstAndThird(unsigned char *data, int pixels);
