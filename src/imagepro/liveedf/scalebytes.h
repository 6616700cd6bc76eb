// Bytes scaled by a fixed-point factor sixteen at a time, for the brightness tables of the settle
// check and the balance where such a table is that multiplication.
#pragma once

#include <opencv2/core/hal/intrin.hpp>

// dst[i] = min(255, (src[i] factor + bias) >> 15), bias below 32768, for the first whole sixteens
// of the n bytes (src and dst may be the same); returns how many it wrote, 0 without SIMD. The
// caller looks the rest up in its table.
inline int scaleBytes(const uchar *src, uchar *dst, int n, int factor, int bias)
{
    int i = 0;
#if CV_SIMD128
    // In sixteen bits: with v2 = 2 src, (src factor + bias) >> 15 is the high half of v2 factor
    // plus the carry of its low half and 2 bias, which is ((low >> 1) + bias) >> 15 (bias below
    // 32768); no lane widens to 32 bits.
    const cv::v_uint16x8 m = cv::v_setall_u16(ushort(factor));
    const cv::v_uint16x8 b = cv::v_setall_u16(ushort(bias));
    const auto product = [&](const cv::v_uint16x8 &v) {
        const cv::v_uint16x8 v2 = v << 1;
        return cv::v_mul_hi(v2, m) + (((cv::v_mul_wrap(v2, m) >> 1) + b) >> 15);
    };
    for (; i + 16 <= n; i += 16) {
        cv::v_uint16x8 lo, hi;
        cv::v_expand(cv::v_load(src + i), lo, hi);
        cv::v_store(dst + i, cv::v_pack(product(lo), product(hi)));
    }
#else
    (void)src;
    (void)dst;
    (void)n;
    (void)factor;
    (void)bias;
#endif
    return i;
}
