#include "launcher/app/ui/blend.h"

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#define UI_BLEND_SSE2 1
#if defined(__GNUC__)
#include <immintrin.h>
#define UI_BLEND_AVX2 1
#endif
#endif

namespace ui {
namespace {

// d becomes s over u.
void OverOne(uint32_t* d, uint32_t s, uint32_t u) {
  const uint32_t a = s >> 24;
  *d = a == 255 ? s : s + ScaleChannels(u, 255 - a);
}

// CompositeOver of one pixel.
uint32_t CompositeOne(uint32_t s, uint32_t u) {
  const uint32_t a = s >> 24;
  if (a == 0) return u;
  return a == 255 ? s : (s + ScaleChannels(u, 255 - a)) | 0xFF000000u;
}

#ifdef UI_BLEND_SSE2

// Each 16-bit lane t (at most 255 x 255) as t / 255 rounded: (t + 128 + ((t + 128) >> 8)) >> 8,
// the division ScaleChannels makes. For x = t + 128 (under 65536) that is (x * 257) >> 16:
// x + (x >> 8) is a whole number, so adding the fraction x % 256 / 256 that x * 257 / 256
// adds besides cannot carry it past a multiple of 256. One high multiply does it.
inline __m128i Div255(__m128i t) {
  return _mm_mulhi_epu16(_mm_add_epi16(t, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// 255 less the alpha of each of the two pixels in a register of 16-bit lanes, in all four
// lanes of its pixel.
inline __m128i KeepOf(__m128i px16) {
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF);
  return _mm_sub_epi16(_mm_set1_epi16(255), alpha);
}

// Four opaque pixels, or four over clear ones (a layer's first picture), are copied: the
// blend would give the source itself. Four clear ones leave the pixels under them.
int OverSse2(uint32_t* dst, const uint32_t* src, const uint32_t* under, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32(-1);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(s, opaque)) & 0x8888) == 0x8888) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
      continue;
    }
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) {
      if (dst != under) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), d);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, zero)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
      continue;
    }
    const __m128i lo = Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), KeepOf(_mm_unpacklo_epi8(s, zero))));
    const __m128i hi = Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), KeepOf(_mm_unpackhi_epi8(s, zero))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi8(s, _mm_packus_epi16(lo, hi)));
  }
  return i;
}

// Four opaque pixels are copied, four clear ones take under's; else all four are blended
// and the clear ones among them take under's pixel back.
int CompositeSse2(uint32_t* dst, const uint32_t* src, const uint32_t* under, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i a = _mm_and_si128(s, alpha);
    const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha));
    if (opaque == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
      continue;
    }
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
    const __m128i clear = _mm_cmpeq_epi32(a, zero);
    if (_mm_movemask_epi8(clear) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), u);
      continue;
    }
    const __m128i lo = Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(u, zero), KeepOf(_mm_unpacklo_epi8(s, zero))));
    const __m128i hi = Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(u, zero), KeepOf(_mm_unpackhi_epi8(s, zero))));
    const __m128i over = _mm_or_si128(_mm_add_epi8(s, _mm_packus_epi16(lo, hi)), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_or_si128(_mm_and_si128(clear, u), _mm_andnot_si128(clear, over)));
  }
  return i;
}

#ifdef UI_BLEND_AVX2
// CompositeSse2 eight pixels at a time, with the same arithmetic in each 128-bit half (the
// unpacks and the pack keep to their halves, so the pixels come out in order).
#define UI_AVX2 __attribute__((target("avx2")))
// Div255 and KeepOf on eight pixels' lanes.
UI_AVX2 inline __m256i Div255x8(__m256i t) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(t, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}
UI_AVX2 inline __m256i KeepOfx8(__m256i px16) {
  return _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(px16, 0xFF), 0xFF));
}

UI_AVX2 int CompositeAvx2(uint32_t* dst, const uint32_t* src, const uint32_t* under, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i a = _mm256_and_si256(s, alpha);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alpha)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
      continue;
    }
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i));
    const __m256i clear = _mm256_cmpeq_epi32(a, zero);
    if (_mm256_movemask_epi8(clear) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), u);
      continue;
    }
    const __m256i lo =
        Div255x8(_mm256_mullo_epi16(_mm256_unpacklo_epi8(u, zero), KeepOfx8(_mm256_unpacklo_epi8(s, zero))));
    const __m256i hi =
        Div255x8(_mm256_mullo_epi16(_mm256_unpackhi_epi8(u, zero), KeepOfx8(_mm256_unpackhi_epi8(s, zero))));
    const __m256i over = _mm256_or_si256(_mm256_add_epi8(s, _mm256_packus_epi16(lo, hi)), alpha);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_or_si256(_mm256_and_si256(clear, u), _mm256_andnot_si256(clear, over)));
  }
  return i;
}
// OverSse2 eight pixels at a time.
UI_AVX2 int OverAvx2(uint32_t* dst, const uint32_t* src, const uint32_t* under, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, alpha), alpha)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
      continue;
    }
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(s, zero)) == -1) {
      if (dst != under) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), d);
      continue;
    }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(d, zero)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
      continue;
    }
    const __m256i lo =
        Div255x8(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), KeepOfx8(_mm256_unpacklo_epi8(s, zero))));
    const __m256i hi =
        Div255x8(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), KeepOfx8(_mm256_unpackhi_epi8(s, zero))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_add_epi8(s, _mm256_packus_epi16(lo, hi)));
  }
  return i;
}

// SolidSse2 eight pixels at a time.
UI_AVX2 int SolidAvx2(uint32_t* dst, int n, uint32_t src) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i s = _mm256_set1_epi32(static_cast<int>(src));
  const __m256i keep = KeepOfx8(_mm256_unpacklo_epi8(s, zero));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i lo = Div255x8(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), keep));
    const __m256i hi = Div255x8(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), keep));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_add_epi8(s, _mm256_packus_epi16(lo, hi)));
  }
  return i;
}
#undef UI_AVX2
#endif

int SolidSse2(uint32_t* dst, int n, uint32_t src) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i s = _mm_set1_epi32(static_cast<int>(src));
  const __m128i keep = KeepOf(_mm_unpacklo_epi8(s, zero));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i lo = Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), keep));
    const __m128i hi = Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), keep));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi8(s, _mm_packus_epi16(lo, hi)));
  }
  return i;
}

#endif  // UI_BLEND_SSE2

}  // namespace

void BlendOver(uint32_t* dst, const uint32_t* src, int n) { BlendOver(dst, src, dst, n); }

void BlendOver(uint32_t* dst, const uint32_t* src, const uint32_t* under, int n) {
  int i = 0;
#ifdef UI_BLEND_AVX2
  if (n >= 8 && WideKernels()) i = OverAvx2(dst, src, under, n);
#endif
#ifdef UI_BLEND_SSE2
  if (n - i >= 4) i += OverSse2(dst + i, src + i, under + i, n - i);
#endif
  for (; i < n; ++i) OverOne(dst + i, src[i], under[i]);
}

namespace {
std::atomic<bool> wideOff{false};
}  // namespace

bool WideKernels() {
#ifdef UI_BLEND_AVX2
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has && !wideOff.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void SetWideKernelsForTesting(bool on) { wideOff.store(!on, std::memory_order_relaxed); }

void CompositeOver(uint32_t* dst, const uint32_t* src, const uint32_t* under, int n) {
  int i = 0;
#ifdef UI_BLEND_AVX2
  if (n >= 8 && WideKernels()) i = CompositeAvx2(dst, src, under, n);
#endif
#ifdef UI_BLEND_SSE2
  if (n - i >= 4) i += CompositeSse2(dst + i, src + i, under + i, n - i);
#endif
  for (; i < n; ++i) dst[i] = CompositeOne(src[i], under[i]);
}

void BlendSolid(uint32_t* dst, int n, uint32_t src) {
  if (n <= 0 || src == 0) return;
  if (src >> 24 == 255) {
    for (int i = 0; i < n; ++i) dst[i] = src;
    return;
  }
  int i = 0;
#ifdef UI_BLEND_AVX2
  if (n >= 8 && WideKernels()) i = SolidAvx2(dst, n, src);
#endif
#ifdef UI_BLEND_SSE2
  if (n - i >= 4) i += SolidSse2(dst + i, n - i, src);
#endif
  const uint32_t keep = 255 - (src >> 24);
  for (; i < n; ++i) dst[i] = src + ScaleChannels(dst[i], keep);
}

}  // namespace ui
