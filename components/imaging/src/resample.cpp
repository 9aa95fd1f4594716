#include "resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

// TAMSEL_IMAGING_SCALAR builds the portable loops alone and TAMSEL_IMAGING_SSE2_ONLY leaves out the
// wider paths, to check that each gives the same tensors.
#if defined(__SSE2__) && !defined(TAMSEL_IMAGING_SCALAR)
#include <emmintrin.h>
#include <immintrin.h>
#define TAMSEL_IMAGING_SSE2 1
#endif

namespace tamsel::imaging::detail {
namespace {

double catmull_rom(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

double triangle(double x) {
    x = std::abs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

constexpr float kWhite = 255.0F;

template <class T>
constexpr float kSampleMax = sizeof(T) == 2 ? 65535.0F : 255.0F;

// A sample after rounding and clamping, as the 8-bit value that indexes the lookup.
template <class T>
std::size_t eight_bit(std::int32_t v) noexcept {
    const auto u = static_cast<std::uint32_t>(v);
    if constexpr (sizeof(T) == 2) {
        return (u * 255U + 32767U) / 65535U;
    } else {
        return u;
    }
}

#if TAMSEL_IMAGING_SSE2 && !defined(TAMSEL_IMAGING_SSE2_ONLY) && (defined(__GNUC__) || defined(__clang__))
#define TAMSEL_IMAGING_AVX 1
bool has_avx() noexcept {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

bool has_avx2() noexcept {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

[[gnu::target("avx2"), gnu::always_inline]] inline void widen_eight(const std::uint8_t* in, float* out) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    _mm256_storeu_ps(out, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
}

// Bytes to floats, 32 and then eight at a time; returns how many it converted.
[[gnu::target("avx2")]] std::size_t widen_avx2(const std::uint8_t* in, float* out, std::size_t count) {
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        widen_eight(in + i, out + i);
        widen_eight(in + i + 8, out + i + 8);
        widen_eight(in + i + 16, out + i + 16);
        widen_eight(in + i + 24, out + i + 24);
    }
    for (; i + 8 <= count; i += 8) widen_eight(in + i, out + i);
    _mm256_zeroupper();
    return i;
}
#else
constexpr bool has_avx2() noexcept { return false; }
constexpr std::size_t widen_avx2(const std::uint8_t*, float*, std::size_t) noexcept { return 0; }
#endif

// Float copies of the source rows that a window reads, over its input columns (padding included),
// each converted once: a row serves every output row whose taps reach it, and those follow one
// another, so a ring of as many rows as the widest tap run holds them all.
template <class T>
class RowCache {
public:
    RowCache(const Source<T>& src, std::size_t first, std::size_t columns, std::size_t slots)
        : m_src(src),
          m_first(first),
          m_values(columns * src.channels),
          m_real((std::min(first + columns, std::max(src.width, first)) - first) * src.channels),
          m_slots(std::max<std::size_t>(slots, 1)),
          m_rows(std::make_unique_for_overwrite<float[]>(m_slots * m_values)),
          m_keys(m_slots, std::numeric_limits<std::size_t>::max()),
          m_white(m_values, kWhite) {}

    const float* row(std::size_t y) {
        if (y >= m_src.height) return m_white.data();
        const std::size_t slot = y % m_slots;
        float* out = m_rows.get() + slot * m_values;
        if (m_keys[slot] != y) {
            convert(m_src.data + (y * m_src.width + m_first) * m_src.channels, out);
            m_keys[slot] = y;
        }
        return out;
    }

private:
    void convert(const T* in, float* out) const {
        std::size_t i = 0;
#if TAMSEL_IMAGING_SSE2
        if constexpr (sizeof(T) == 1) {
            if (has_avx2()) i = widen_avx2(in, out, m_real);
            const __m128i zero = _mm_setzero_si128();
            for (; i + 16 <= m_real; i += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
                const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
                const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
                _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
                _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
                _mm_storeu_ps(out + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
                _mm_storeu_ps(out + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
            }
        }
#endif
        for (; i < m_real; ++i) out[i] = static_cast<float>(in[i]);
        std::fill(out + m_real, out + m_values, kWhite);
    }

    Source<T> m_src;
    std::size_t m_first;
    std::size_t m_values;
    std::size_t m_real;
    std::size_t m_slots;
    std::unique_ptr<float[]> m_rows;  // each slot written before it is read
    std::vector<std::size_t> m_keys;
    std::vector<float> m_white;
};

// One output row of the vertical pass: out[i] = sum over k of w[k] * rows[k][i], in tap order.
void vertical_portable(const float* const* rows, const float* w, std::size_t taps, std::size_t values,
                       float* out, std::size_t i) {
#if TAMSEL_IMAGING_SSE2
    for (; i + 16 <= values; i += 16) {
        __m128 a0 = _mm_setzero_ps();
        __m128 a1 = _mm_setzero_ps();
        __m128 a2 = _mm_setzero_ps();
        __m128 a3 = _mm_setzero_ps();
        for (std::size_t k = 0; k < taps; ++k) {
            const __m128 wk = _mm_set1_ps(w[k]);
            const float* r = rows[k] + i;
            a0 = _mm_add_ps(a0, _mm_mul_ps(wk, _mm_loadu_ps(r)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(wk, _mm_loadu_ps(r + 4)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(wk, _mm_loadu_ps(r + 8)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(wk, _mm_loadu_ps(r + 12)));
        }
        _mm_storeu_ps(out + i, a0);
        _mm_storeu_ps(out + i + 4, a1);
        _mm_storeu_ps(out + i + 8, a2);
        _mm_storeu_ps(out + i + 12, a3);
    }
    for (; i + 4 <= values; i += 4) {
        __m128 a = _mm_setzero_ps();
        for (std::size_t k = 0; k < taps; ++k)
            a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(rows[k] + i)));
        _mm_storeu_ps(out + i, a);
    }
#endif
    for (; i < values; ++i) {
        float s = 0.0F;
        for (std::size_t k = 0; k < taps; ++k) s += w[k] * rows[k][i];
        out[i] = s;
    }
}

#if TAMSEL_IMAGING_AVX
// Eight lanes at a time where the processor has them; the same products and sums per lane.
[[gnu::target("avx")]] void vertical_avx(const float* const* rows, const float* w, std::size_t taps,
                                         std::size_t values, float* out) {
    std::size_t i = 0;
    for (; i + 64 <= values; i += 64) {
        __m256 a[8];
        for (auto& lane : a) lane = _mm256_setzero_ps();
        for (std::size_t k = 0; k < taps; ++k) {
            const __m256 wk = _mm256_set1_ps(w[k]);
            const float* r = rows[k] + i;
            for (std::size_t q = 0; q < 8; ++q)
                a[q] = _mm256_add_ps(a[q], _mm256_mul_ps(wk, _mm256_loadu_ps(r + 8 * q)));
        }
        for (std::size_t q = 0; q < 8; ++q) _mm256_storeu_ps(out + i + 8 * q, a[q]);
    }
    for (; i + 32 <= values; i += 32) {
        __m256 a0 = _mm256_setzero_ps();
        __m256 a1 = _mm256_setzero_ps();
        __m256 a2 = _mm256_setzero_ps();
        __m256 a3 = _mm256_setzero_ps();
        for (std::size_t k = 0; k < taps; ++k) {
            const __m256 wk = _mm256_set1_ps(w[k]);
            const float* r = rows[k] + i;
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(wk, _mm256_loadu_ps(r)));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(wk, _mm256_loadu_ps(r + 8)));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(wk, _mm256_loadu_ps(r + 16)));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(wk, _mm256_loadu_ps(r + 24)));
        }
        _mm256_storeu_ps(out + i, a0);
        _mm256_storeu_ps(out + i + 8, a1);
        _mm256_storeu_ps(out + i + 16, a2);
        _mm256_storeu_ps(out + i + 24, a3);
    }
    _mm256_zeroupper();
    vertical_portable(rows, w, taps, values, out, i);
}
#endif

void vertical(const float* const* rows, const float* w, std::size_t taps, std::size_t values, float* out) {
#if TAMSEL_IMAGING_AVX
    if (has_avx()) return vertical_avx(rows, w, taps, values, out);
#endif
    vertical_portable(rows, w, taps, values, out, 0);
}

#if TAMSEL_IMAGING_SSE2
struct Lanes {
    __m128 v;
};
static_assert(sizeof(Lanes) == sizeof(__m128));

// Sum over the taps of weight * pixel for one output pixel of up to four channels (lane c is
// channel c; a three-channel pixel's fourth lane reads the next pixel and is ignored). The usual
// tap counts are unrolled.
template <std::size_t Channels, std::size_t Taps>
[[gnu::always_inline]] inline __m128 pixel_sum(const float* p, const __m128* w) {
    __m128 acc = _mm_setzero_ps();
    for (std::size_t k = 0; k < Taps; ++k)
        acc = _mm_add_ps(acc, _mm_mul_ps(w[k], _mm_loadu_ps(p + k * Channels)));
    return acc;
}

template <std::size_t Channels>
[[gnu::always_inline]] inline __m128 pixel_sum(const float* p, const __m128* w, std::size_t n) {
    switch (n) {
        case 4:
            return pixel_sum<Channels, 4>(p, w);
        case 5:
            return pixel_sum<Channels, 5>(p, w);
        case 6:
            return pixel_sum<Channels, 6>(p, w);
        case 7:
            return pixel_sum<Channels, 7>(p, w);
        case 8:
            return pixel_sum<Channels, 8>(p, w);
        case 9:
            return pixel_sum<Channels, 9>(p, w);
        default:
            break;
    }
    __m128 acc = _mm_setzero_ps();
    for (std::size_t k = 0; k < n; ++k)
        acc = _mm_add_ps(acc, _mm_mul_ps(w[k], _mm_loadu_ps(p + k * Channels)));
    return acc;
}
#endif

#if TAMSEL_IMAGING_SSE2
// One output pixel of 8-bit samples: rounded, clamped, scaled with the lookup's own arithmetic on
// four lanes at once, and written to the planes.
template <std::size_t Channels>
[[gnu::always_inline]] inline void one_pixel(const float* mid, std::size_t first, const AxisTaps& cols,
                                             const Lanes* spread, const Scaling& scaling, std::size_t j,
                                             float* p0, float* p1, float* p2) {
    const float* p = mid + (cols.first[j] - first) * Channels;
    const __m128 acc = pixel_sum<Channels>(p, &spread[cols.start[j]].v, cols.count(j));
    const __m128i v = _mm_cvttps_epi32(
        _mm_min_ps(_mm_max_ps(_mm_add_ps(acc, _mm_set1_ps(0.5F)), _mm_setzero_ps()), _mm_set1_ps(255.0F)));
    const __m128 out = _mm_mul_ps(
        _mm_add_ps(_mm_div_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(255.0F)), _mm_set1_ps(scaling.offset)),
        _mm_set1_ps(scaling.factor));
    _mm_store_ss(p0 + j, out);
    _mm_store_ss(p1 + j, _mm_shuffle_ps(out, out, 0x55));
    _mm_store_ss(p2 + j, _mm_movehl_ps(out, out));
}
#endif

#if TAMSEL_IMAGING_AVX
// Eight output rows at once: the vertical sums of the eight rows are transposed so that the eight
// values of one input column and channel lie side by side, the horizontal pass then sums each
// output column's taps for the eight rows in the eight lanes (one weight broadcast per tap), and
// the results are transposed back into the rows of the planes. Each lane performs the products and
// sums of the one-row paths in their order.
constexpr std::size_t kBlockRows = 8;

// The 8 x 8 floats at `in` (rows `in_stride` apart) transposed into `out` (rows `out_stride` apart).
[[gnu::target("avx"), gnu::always_inline]] inline void transpose8(const float* in, std::size_t in_stride,
                                                                  float* out, std::size_t out_stride) {
    const __m256 r0 = _mm256_loadu_ps(in);
    const __m256 r1 = _mm256_loadu_ps(in + in_stride);
    const __m256 r2 = _mm256_loadu_ps(in + 2 * in_stride);
    const __m256 r3 = _mm256_loadu_ps(in + 3 * in_stride);
    const __m256 r4 = _mm256_loadu_ps(in + 4 * in_stride);
    const __m256 r5 = _mm256_loadu_ps(in + 5 * in_stride);
    const __m256 r6 = _mm256_loadu_ps(in + 6 * in_stride);
    const __m256 r7 = _mm256_loadu_ps(in + 7 * in_stride);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 t4 = _mm256_unpacklo_ps(r4, r5);
    const __m256 t5 = _mm256_unpackhi_ps(r4, r5);
    const __m256 t6 = _mm256_unpacklo_ps(r6, r7);
    const __m256 t7 = _mm256_unpackhi_ps(r6, r7);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(s0, s4, 0x20));
    _mm256_storeu_ps(out + out_stride, _mm256_permute2f128_ps(s1, s5, 0x20));
    _mm256_storeu_ps(out + 2 * out_stride, _mm256_permute2f128_ps(s2, s6, 0x20));
    _mm256_storeu_ps(out + 3 * out_stride, _mm256_permute2f128_ps(s3, s7, 0x20));
    _mm256_storeu_ps(out + 4 * out_stride, _mm256_permute2f128_ps(s0, s4, 0x31));
    _mm256_storeu_ps(out + 5 * out_stride, _mm256_permute2f128_ps(s1, s5, 0x31));
    _mm256_storeu_ps(out + 6 * out_stride, _mm256_permute2f128_ps(s2, s6, 0x31));
    _mm256_storeu_ps(out + 7 * out_stride, _mm256_permute2f128_ps(s3, s7, 0x31));
}

// `rows` rows of `count` floats, `stride` apart, as `count` groups of eight (lane = row).
[[gnu::target("avx")]] void to_lanes(const float* rows, std::size_t stride, std::size_t count, float* lanes) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) transpose8(rows + i, stride, lanes + i * kBlockRows, kBlockRows);
    for (; i < count; ++i)
        for (std::size_t r = 0; r < kBlockRows; ++r) lanes[i * kBlockRows + r] = rows[r * stride + i];
}

// The taps of one output column for the three channels of eight rows.
template <std::size_t Channels, std::size_t Taps>
[[gnu::target("avx"), gnu::always_inline]] inline void block_sum(const float* p, const float* w, __m256& a0,
                                                                 __m256& a1, __m256& a2) {
    for (std::size_t k = 0; k < Taps; ++k) {
        const __m256 wk = _mm256_broadcast_ss(w + k);
        const float* q = p + k * Channels * kBlockRows;
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(wk, _mm256_loadu_ps(q)));
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(wk, _mm256_loadu_ps(q + kBlockRows)));
        a2 = _mm256_add_ps(a2, _mm256_mul_ps(wk, _mm256_loadu_ps(q + 2 * kBlockRows)));
    }
}

template <std::size_t Channels>
[[gnu::target("avx"), gnu::always_inline]] inline void block_sum(const float* p, const float* w,
                                                                 std::size_t n, __m256& a0, __m256& a1,
                                                                 __m256& a2) {
    switch (n) {
        case 4:
            return block_sum<Channels, 4>(p, w, a0, a1, a2);
        case 5:
            return block_sum<Channels, 5>(p, w, a0, a1, a2);
        case 6:
            return block_sum<Channels, 6>(p, w, a0, a1, a2);
        case 7:
            return block_sum<Channels, 7>(p, w, a0, a1, a2);
        case 8:
            return block_sum<Channels, 8>(p, w, a0, a1, a2);
        case 9:
            return block_sum<Channels, 9>(p, w, a0, a1, a2);
        default:
            break;
    }
    for (std::size_t k = 0; k < n; ++k)
        block_sum<Channels, 1>(p + k * Channels * kBlockRows, w + k, a0, a1, a2);
}

// Eight sums rounded half up, clamped and scaled as one_pixel does it.
[[gnu::target("avx"), gnu::always_inline]] inline __m256 block_finish(__m256 acc, __m256 offset,
                                                                      __m256 factor) {
    const __m256i v = _mm256_cvttps_epi32(
        _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(acc, _mm256_set1_ps(0.5F)), _mm256_setzero_ps()),
                      _mm256_set1_ps(255.0F)));
    return _mm256_mul_ps(_mm256_add_ps(_mm256_div_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(255.0F)), offset),
                         factor);
}

// The horizontal pass of eight rows of 8-bit samples of three or four channels: `lanes` holds the
// vertical sums (input columns from `first`) as groups of eight, `stage` has room for 3 x out_w
// groups, and the results go to the eight plane rows from p0, p1 and p2, `row_stride` apart.
template <std::size_t Channels>
[[gnu::target("avx")]] void horizontal_block(const float* lanes, std::size_t first, const AxisTaps& cols,
                                             const Scaling& scaling, float* stage, float* p0, float* p1,
                                             float* p2, std::size_t row_stride) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 offset = _mm256_set1_ps(scaling.offset);
    const __m256 factor = _mm256_set1_ps(scaling.factor);
    const std::size_t out_w = cols.size();
    float* s0 = stage;
    float* s1 = stage + out_w * kBlockRows;
    float* s2 = stage + 2 * out_w * kBlockRows;
    for (std::size_t j = 0; j < out_w; ++j) {
        __m256 a0 = zero;
        __m256 a1 = zero;
        __m256 a2 = zero;
        block_sum<Channels>(lanes + (cols.first[j] - first) * Channels * kBlockRows, cols.weights_of(j),
                            cols.count(j), a0, a1, a2);
        _mm256_storeu_ps(s0 + j * kBlockRows, block_finish(a0, offset, factor));
        _mm256_storeu_ps(s1 + j * kBlockRows, block_finish(a1, offset, factor));
        _mm256_storeu_ps(s2 + j * kBlockRows, block_finish(a2, offset, factor));
    }
    const float* staged[3] = {s0, s1, s2};
    float* planes[3] = {p0, p1, p2};
    for (std::size_t c = 0; c < 3; ++c) {
        std::size_t j = 0;
        for (; j + 8 <= out_w; j += 8)
            transpose8(staged[c] + j * kBlockRows, kBlockRows, planes[c] + j, row_stride);
        for (; j < out_w; ++j)
            for (std::size_t r = 0; r < kBlockRows; ++r)
                planes[c][r * row_stride + j] = staged[c][j * kBlockRows + r];
    }
    _mm256_zeroupper();
}
#endif

// What the horizontal pass of one resize precomputes for its columns.
struct ColumnPlan {
#if TAMSEL_IMAGING_SSE2
    std::vector<Lanes> spread;  // each column weight in all four lanes
#endif
};

// The horizontal pass over one row of vertical sums (input columns from `first`), each output
// sample rounded half up and clamped (after the clamp, truncation is the floor), scaled and
// written to the three planes. `mid` has four readable floats past its last pixel; `spread` holds
// each column weight in all four lanes.
template <std::size_t Channels, class T>
void horizontal(const float* mid, std::size_t first, const AxisTaps& cols,
                [[maybe_unused]] const ColumnPlan& plan, const Scaling& scaling, float* p0, float* p1,
                float* p2) {
    constexpr float max = kSampleMax<T>;
    const float* lut = scaling.values.data();
#if TAMSEL_IMAGING_SSE2
    if constexpr (Channels >= 3 && sizeof(T) == 1) {
        for (std::size_t j = 0; j < cols.size(); ++j)
            one_pixel<Channels>(mid, first, cols, plan.spread.data(), scaling, j, p0, p1, p2);
        return;
    }
    if constexpr (Channels >= 3) {
        const auto* w = &plan.spread.data()->v;
        const __m128 half = _mm_set1_ps(0.5F);
        const __m128 zero = _mm_setzero_ps();
        const __m128 top = _mm_set1_ps(max);
        for (std::size_t j = 0; j < cols.size(); ++j) {
            const float* p = mid + (cols.first[j] - first) * Channels;
            const __m128 acc = pixel_sum<Channels>(p, w + cols.start[j], cols.count(j));
            const __m128i v = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(acc, half), zero), top));
            alignas(16) std::int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
            p0[j] = lut[eight_bit<T>(lanes[0])];
            p1[j] = lut[eight_bit<T>(lanes[1])];
            p2[j] = lut[eight_bit<T>(lanes[2])];
        }
        return;
    }
#endif
    for (std::size_t j = 0; j < cols.size(); ++j) {
        float sums[Channels] = {};
        const float* p = mid + (cols.first[j] - first) * Channels;
        const float* w = cols.weights_of(j);
        const std::size_t n = cols.count(j);
        for (std::size_t k = 0; k < n; ++k, p += Channels)
            for (std::size_t ch = 0; ch < Channels; ++ch) sums[ch] += w[k] * p[ch];
        std::int32_t v[Channels];
        for (std::size_t ch = 0; ch < Channels; ++ch)
            v[ch] = static_cast<std::int32_t>(std::clamp(sums[ch] + 0.5F, 0.0F, max));
        if constexpr (Channels >= 3) {
            p0[j] = lut[eight_bit<T>(v[0])];
            p1[j] = lut[eight_bit<T>(v[1])];
            p2[j] = lut[eight_bit<T>(v[2])];
        } else {
            p0[j] = p1[j] = p2[j] = lut[eight_bit<T>(v[0])];
        }
    }
}

template <class T>
void resize_impl(const Source<T>& src, const Window& win, const Scaling& scaling, float* planes) {
    const AxisTaps rows = resize_taps(win.canvas_h, win.new_h, win.top, win.top + win.out_h, win.filter);
    const AxisTaps cols = resize_taps(win.canvas_w, win.new_w, win.left, win.left + win.out_w, win.filter);
    // Only the input columns that the output's taps read.
    std::size_t first = win.canvas_w;
    std::size_t last = 0;
    for (std::size_t j = 0; j < cols.size(); ++j) {
        first = std::min(first, cols.first[j]);
        last = std::max(last, cols.first[j] + cols.count(j));
    }
    if (first >= last) first = last = 0;
    const std::size_t columns = std::max<std::size_t>(last - first, 1);
    const std::size_t values = columns * src.channels;

    RowCache<T> cache(src, first, columns, rows.widest);
    std::vector<float> mid(values + 4, 0.0F);
    std::vector<const float*> taps(std::max<std::size_t>(rows.widest, 1));
    ColumnPlan plan;
#if TAMSEL_IMAGING_SSE2
    plan.spread.resize(cols.weights.size());
    for (std::size_t i = 0; i < plan.spread.size(); ++i) plan.spread[i].v = _mm_set1_ps(cols.weights[i]);
#endif
#if TAMSEL_IMAGING_AVX
    // Eight rows at a time where the processor has AVX (any rows left over one at a time).
    const bool blocked = sizeof(T) == 1 && src.channels >= 3 && has_avx();
#endif
    const std::size_t plane = win.plane_step();
    const std::size_t stride = win.row_step();
    // The vertical sums of output row r into out (`values` floats).
    const auto vertical_row = [&](std::size_t r, float* out) {
        const std::size_t n = rows.count(r);
        if (rows.first[r] >= src.height) {
            // Every tap reads white padding: each value is the same sum.
            const float* w = rows.weights_of(r);
            float white = 0.0F;
            for (std::size_t k = 0; k < n; ++k) white += w[k] * kWhite;
            std::fill(out, out + values, white);
        } else {
            for (std::size_t k = 0; k < n; ++k) taps[k] = cache.row(rows.first[r] + k);
            vertical(taps.data(), rows.weights_of(r), n, values, out);
        }
    };
    std::size_t r = 0;
#if TAMSEL_IMAGING_AVX
    if (blocked) {
        // Scratch that every block writes in full before reading it.
        const auto block = std::make_unique_for_overwrite<float[]>(kBlockRows * values);
        const auto lanes = std::make_unique_for_overwrite<float[]>(kBlockRows * values);
        const auto stage = std::make_unique_for_overwrite<float[]>(3 * kBlockRows * win.out_w);
        for (; r + kBlockRows <= rows.size(); r += kBlockRows) {
            for (std::size_t b = 0; b < kBlockRows; ++b) vertical_row(r + b, block.get() + b * values);
            to_lanes(block.get(), values, values, lanes.get());
            float* p0 = planes + r * stride;
            if (src.channels == 3) {
                horizontal_block<3>(lanes.get(), first, cols, scaling, stage.get(), p0, p0 + plane,
                                    p0 + 2 * plane, stride);
            } else {
                horizontal_block<4>(lanes.get(), first, cols, scaling, stage.get(), p0, p0 + plane,
                                    p0 + 2 * plane, stride);
            }
        }
    }
#endif
    for (; r < rows.size(); ++r) {
        vertical_row(r, mid.data());
        float* p0 = planes + r * stride;
        float* p1 = p0 + plane;
        float* p2 = p1 + plane;
        switch (src.channels) {
            case 1:
                horizontal<1, T>(mid.data(), first, cols, plan, scaling, p0, p1, p2);
                break;
            case 2:
                horizontal<2, T>(mid.data(), first, cols, plan, scaling, p0, p1, p2);
                break;
            case 3:
                horizontal<3, T>(mid.data(), first, cols, plan, scaling, p0, p1, p2);
                break;
            default:
                horizontal<4, T>(mid.data(), first, cols, plan, scaling, p0, p1, p2);
                break;
        }
    }
}

template <class T>
void copy_impl(const Source<T>& src, const Window& win, const Scaling& scaling, float* planes) {
    const float* lut = scaling.values.data();
    const std::size_t plane = win.plane_step();
    const std::size_t c = src.channels;
    const std::size_t g = c >= 3 ? 1 : 0;  // grey feeds all three planes
    const float white = lut[eight_bit<T>(static_cast<std::int32_t>(kWhite))];
    for (std::size_t y = 0; y < win.out_h; ++y) {
        float* p0 = planes + y * win.row_step();
        float* p1 = p0 + plane;
        float* p2 = p1 + plane;
        const std::size_t sy = win.top + y;
        for (std::size_t x = 0; x < win.out_w; ++x) {
            const std::size_t sx = win.left + x;
            if (sx >= src.width || sy >= src.height) {
                p0[x] = p1[x] = p2[x] = white;
                continue;
            }
            const T* px = src.data + (sy * src.width + sx) * c;
            p0[x] = lut[eight_bit<T>(px[0])];
            p1[x] = lut[eight_bit<T>(px[g])];
            p2[x] = lut[eight_bit<T>(px[2 * g])];
        }
    }
}

}  // namespace

AxisTaps resize_taps(std::size_t in, std::size_t out, std::size_t begin, std::size_t end, Filter filter) {
    const double scale = static_cast<double>(in) / static_cast<double>(out);
    const double widen = filter == Filter::Bilinear ? 1.0 : std::max(scale, 1.0);
    const double support = (filter == Filter::CatmullRom ? 2.0 : 1.0) * widen;
    const auto kernel = filter == Filter::CatmullRom ? catmull_rom : triangle;
    AxisTaps taps;
    taps.first.reserve(end - begin);
    taps.start.reserve(end - begin + 1);
    taps.start.push_back(0);
    std::vector<double> w;
    for (std::size_t i = begin; i < end; ++i) {
        const double centre = (static_cast<double>(i) + 0.5) * scale;
        const auto lo = static_cast<std::ptrdiff_t>(centre - support + 0.5);
        const auto hi = static_cast<std::ptrdiff_t>(centre + support + 0.5);
        const std::size_t first = static_cast<std::size_t>(std::max<std::ptrdiff_t>(lo, 0));
        const std::size_t last = std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(hi, 0)), in);
        w.clear();
        double sum = 0.0;
        for (std::size_t x = first; x < last; ++x) {
            const double v = kernel((static_cast<double>(x) - centre + 0.5) / widen);
            w.push_back(v);
            sum += v;
        }
        for (const double v : w) taps.weights.push_back(static_cast<float>(sum != 0.0 ? v / sum : 0.0));
        taps.first.push_back(first);
        taps.start.push_back(taps.weights.size());
        taps.widest = std::max(taps.widest, w.size());
    }
    return taps;
}

void resize_to_planes(const Source<std::uint8_t>& src, const Window& window, const Scaling& scaling,
                      float* planes) {
    resize_impl(src, window, scaling, planes);
}
void resize_to_planes(const Source<std::uint16_t>& src, const Window& window, const Scaling& scaling,
                      float* planes) {
    resize_impl(src, window, scaling, planes);
}
void copy_to_planes(const Source<std::uint8_t>& src, const Window& window, const Scaling& scaling,
                    float* planes) {
    copy_impl(src, window, scaling, planes);
}
void copy_to_planes(const Source<std::uint16_t>& src, const Window& window, const Scaling& scaling,
                    float* planes) {
    copy_impl(src, window, scaling, planes);
}

}  // namespace tamsel::imaging::detail
