// How many threads the stitching engines spread one frame's work over, and the call that spreads
// it in bands. Kept small and self-contained so that a facility shared by every engine can take
// its place.
#pragma once

#include <functional>

// The work runs on OpenCV's own pool, whose size this sets (cv::setNumThreads): OpenCV's calls
// inside and outside the bands then use the same workers, and a count of one runs everything,
// OpenCV's calls included, on the caller's thread. Every band must write only its own output; a
// sum over bands is added up by the caller in band order, so the bytes never depend on the count.
class GkWorkers
{
public:
    // The cores this process may run on (its affinity), less two for the camera's and the GUI's
    // threads; at least 1.
    static int available();
    // The count in use: until set, OPENCV_FOR_THREADS_NUM where the environment pins OpenCV's
    // pool, else available().
    static int count();
    // n < 1 follows the cores again. Takes effect at the next call of run or OpenCV.
    static void setCount(int n);
    // Calls body(band) for every band from 0 to bands - 1 over the workers and returns when all
    // have run; the bands run in any order. An exception in a band reaches the caller as it was
    // raised (that of the first band that raised one).
    static void run(int bands, const std::function<void(int band)> &body);
    // Splits rows into bands of about bandRows each (the split depends on the rows alone, never
    // on the count) and calls body(first, end) for each over the workers.
    static void
    runRows(int rows, int bandRows, const std::function<void(int first, int end)> &body);
};
