#!/usr/bin/env bash
# Sets up a Debian 12 machine for this project, builds it, and then starts the application
# ("run", the default, building only the application) or builds and runs every test ("test").
# Quick when everything is in place already.
set -euo pipefail

cd "$(dirname "$0")"

PACKAGES=(
    build-essential cmake ccache pkg-config ninja-build lld
    qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qt5-image-formats-plugins
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
    libudev-dev
    libjpeg-dev libtiff-dev zlib1g-dev
    libbenchmark-dev
    libopencv-core-dev libopencv-imgproc-dev libopencv-features2d-dev libopencv-calib3d-dev
    libopencv-video-dev libopencv-stitching-dev libopencv-photo-dev
    libexiv2-dev exiv2 clang libclang-rt-14-dev
    ffmpeg
    libimage-exiftool-perl pngcheck libtiff-tools
    gstreamer1.0-tools gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good gstreamer1.0-libav
    xvfb xauth fonts-dejavu-core fonts-wqy-zenhei fonts-tlwg-loma-otf
    opencv-doc
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Three photographs that the engines' tests and benchmarks cut scans and focus sweeps from (a
# fundus of the eye, a deep field of the sky, a stained micrograph) come with Debian's scikit-image
# package: only those files are taken from it, into .photos/, not its Python modules and their
# dozens of dependencies.
photos=.photos
photoFiles=(retina.jpg hubble_deep_field.jpg ihc.png)
needPhotos=0
for f in "${photoFiles[@]}"; do
    [ -f "$photos/$f" ] || needPhotos=1
done
if [ "$needPhotos" -eq 1 ]; then
    fetched=$(mktemp -d)
    chmod a+rwx "$fetched" # apt fetches as its own user where it can
    (cd "$fetched" && apt-get download python3-skimage >/dev/null)
    inside=./usr/lib/python3/dist-packages/skimage/data
    dpkg-deb --fsys-tarfile "$fetched"/python3-skimage_*.deb \
        | tar -x -C "$fetched" "${photoFiles[@]/#/$inside/}"
    mkdir -p "$photos"
    for f in "${photoFiles[@]}"; do
        cp "$fetched/$inside/$f" "$photos/$f"
    done
    rm -rf "$fetched"
fi

# A new build folder is made for Ninja, which keeps both cores busy across the folders' libraries
# where make waits for each folder in turn; a folder made earlier keeps its generator, which cmake
# cannot change.
configure() {
    local dir=$1
    shift
    local generator=()
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        generator=(-G Ninja)
    fi
    cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
}

configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo

case "${1:-run}" in
run)
    # Only what starts: the application, its camera libraries and its language files; the tests
    # and benchmarks wait for "test".
    cmake --build build -j"$(nproc)" --target orvantalite
    # Without a display the application still starts, on a virtual one.
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display here: the application runs on a virtual display, where it cannot be seen."
        exec xvfb-run -a build/bin/orvantalite
    fi
    exec build/bin/orvantalite
    ;;
test)
    cmake --build build -j"$(nproc)"
    (cd build && env QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
    # Then the readers of measurements stored in image files are fuzzed for a minute between them
    # (the block reader 45 s, the chunk walk of damaged PNG files, which is far smaller, 15 s), in
    # a build of their own with clang and the sanitizers, from copies of the committed seeds; any
    # finding fails the tests and leaves its input in build-fuzz/. The image engines' tests run again in
    # two builds of their own with clang, each of only the engines and their tests:
    # AddressSanitizer with UndefinedBehaviorSanitizer, and ThreadSanitizer. Any report fails the
    # tests. OpenCV runs on one thread under ThreadSanitizer, whose suppressions list what it
    # cannot see inside the uninstrumented libraries.
    CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGK_FUZZ=ON
    cmake --build build-fuzz -j"$(nproc)" --target fuzz_measureblock fuzz_pngchunks
    for sanitizer in address thread; do
        CC=clang CXX=clang++ configure "build-$sanitizer" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DGK_SANITIZE="$sanitizer"
        cmake --build "build-$sanitizer" -j"$(nproc)"
    done
    # The fuzzing minute and the two sanitizers' tests run side by side: each is held up by one
    # core's work for much of its time (the fuzzers, the longest scan test), and together they
    # keep every core busy. The AddressSanitizer tests write to a file, shown when they end.
    corpus=$(mktemp -d)
    pngCorpus=$(mktemp -d)
    cp fuzz/corpus/* "$corpus"/
    cp fuzz/corpus_png/* "$pngCorpus"/
    build-fuzz/fuzz/fuzz_measureblock -max_total_time=45 -artifact_prefix=build-fuzz/ \
        "$corpus" >build-fuzz/fuzz.log 2>&1 &
    fuzzing=$!
    build-fuzz/fuzz/fuzz_pngchunks -max_total_time=15 -artifact_prefix=build-fuzz/ \
        "$pngCorpus" >build-fuzz/fuzz-png.log 2>&1 &
    fuzzingPng=$!
    # The leak check at exit stops every thread; this clang's version of it now and then crashes
    # reading the dynamic thread-local storage of a thread that is just ending (OpenCV's pool),
    # so it leaves that storage alone. Leaks are still reported.
    (cd build-address && env QT_QPA_PLATFORM=offscreen UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS=intercept_tls_get_addr=0 ctest --output-on-failure -j"$(nproc)" \
        >ctest.log 2>&1) &
    addressTests=$!
    # A failed run ends this script: what still runs beside it goes with it.
    trap 'kill "$fuzzing" "$fuzzingPng" "$addressTests" 2>/dev/null || true
        rm -rf "$corpus" "$pngCorpus"' EXIT
    failed=0
    (cd build-thread && env QT_QPA_PLATFORM=offscreen OPENCV_FOR_THREADS_NUM=1 \
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/../sanitize/tsan.supp" \
        ctest --output-on-failure -j"$(nproc)") || failed=1
    wait "$addressTests" || failed=1
    cat build-address/ctest.log
    if ! wait "$fuzzing"; then
        tail -n 60 build-fuzz/fuzz.log >&2
        echo "fuzzing the measurement block reader found a fault (see build-fuzz/)" >&2
        failed=1
    else
        tail -n 1 build-fuzz/fuzz.log
    fi
    if ! wait "$fuzzingPng"; then
        tail -n 60 build-fuzz/fuzz-png.log >&2
        echo "fuzzing the chunk walk of PNG files found a fault (see build-fuzz/)" >&2
        failed=1
    else
        tail -n 1 build-fuzz/fuzz-png.log
    fi
    exit "$failed"
    ;;
*)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
