#include "textin/byte_marks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KESTRAND_MARKS_AVX2 1
#endif

namespace kestrand {

namespace {

constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kCr = 0x0D;

// The bits set in `m`, which holds few (a line end or two in 64 bytes): one
// step per bit, no table and no call.
inline std::uint64_t count_sparse(std::uint64_t m) noexcept {
  std::uint64_t n = 0;
  for (; m != 0; m &= m - 1) ++n;
  return n;
}

// Counts the line ends of one chunk given its CR and LF bits.
inline void tally_lines(std::uint64_t crs, std::uint64_t lfs, LineTally& tally) noexcept {
  const std::uint64_t after_cr = (crs << 1) | static_cast<std::uint64_t>(tally.after_cr);
  tally.lines += count_sparse(crs | (lfs & ~after_cr));
  tally.after_cr = (crs >> 63) != 0;
}

}  // namespace

void mark_chunks_plain(const unsigned char* data, std::size_t chunks, std::uint64_t* marks, std::uint64_t* lines,
                       LineTally& tally) noexcept {
  for (std::size_t c = 0; c < chunks; ++c) {
    const unsigned char* chunk = data + c * kChunkBytes;
    std::uint64_t marked = 0;
    std::uint64_t crs = 0;
    std::uint64_t lfs = 0;
    for (std::size_t i = 0; i < kChunkBytes; ++i) {
      const unsigned char b = chunk[i];
      marked |= static_cast<std::uint64_t>(is_marked(b)) << i;
      crs |= static_cast<std::uint64_t>(b == kCr) << i;
      lfs |= static_cast<std::uint64_t>(b == kLf) << i;
    }
    marks[c] = marked;
    lines[c] = tally.lines;
    tally_lines(crs, lfs, tally);
  }
}

#if defined(__SSE2__)

namespace {

// The 16-bit masks of four vectors as one 64-bit word.
inline std::uint64_t join(__m128i a, __m128i b, __m128i c, __m128i d) noexcept {
  const auto bits = [](__m128i v) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))); };
  return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
}

// Sixteen bytes per compare. A byte below 0x20 is one whose unsigned
// minimum with 0x1F is itself; such bytes are also the only ones that can
// end a line, so the CRs and LFs are looked for only in a chunk that has
// one.
void mark_chunks_sse2(const unsigned char* data, std::size_t chunks, std::uint64_t* marks, std::uint64_t* lines,
                      LineTally& tally) noexcept {
  const __m128i control = _mm_set1_epi8(0x1F);
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  for (std::size_t c = 0; c < chunks; ++c) {
    const auto* chunk = reinterpret_cast<const __m128i*>(data + c * kChunkBytes);
    __m128i v[4];
    __m128i controls[4];
    __m128i marked[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(chunk + k);
      controls[k] = _mm_cmpeq_epi8(_mm_min_epu8(v[k], control), v[k]);
      marked[k] = _mm_or_si128(controls[k], _mm_or_si128(_mm_cmpeq_epi8(v[k], comma), _mm_cmpeq_epi8(v[k], quote)));
    }
    marks[c] = join(marked[0], marked[1], marked[2], marked[3]);
    lines[c] = tally.lines;
    const __m128i any = _mm_or_si128(_mm_or_si128(controls[0], controls[1]), _mm_or_si128(controls[2], controls[3]));
    if (_mm_movemask_epi8(any) == 0) {
      tally.after_cr = false;
      continue;
    }
    const auto is = [&](__m128i byte, int k) { return _mm_cmpeq_epi8(v[k], byte); };
    tally_lines(join(is(cr, 0), is(cr, 1), is(cr, 2), is(cr, 3)), join(is(lf, 0), is(lf, 1), is(lf, 2), is(lf, 3)),
                tally);
  }
}

}  // namespace

#endif

#if defined(KESTRAND_MARKS_AVX2)

namespace {

// The 32-bit masks of two vectors as one 64-bit word.
__attribute__((target("avx2"))) inline std::uint64_t join(__m256i low, __m256i high) noexcept {
  const auto bits = [](__m256i v) __attribute__((target("avx2"))) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)));
  };
  return bits(low) | bits(high) << 32;
}

// The same as the SSE2 version, 32 bytes per compare: for the machines that
// have AVX2, chosen when the program runs.
__attribute__((target("avx2"))) void mark_chunks_avx2(const unsigned char* data, std::size_t chunks,
                                                      std::uint64_t* marks, std::uint64_t* lines,
                                                      LineTally& tally) noexcept {
  const __m256i control = _mm256_set1_epi8(0x1F);
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
  for (std::size_t c = 0; c < chunks; ++c) {
    const auto* chunk = reinterpret_cast<const __m256i*>(data + c * kChunkBytes);
    const __m256i low = _mm256_loadu_si256(chunk);
    const __m256i high = _mm256_loadu_si256(chunk + 1);
    const __m256i low_controls = _mm256_cmpeq_epi8(_mm256_min_epu8(low, control), low);
    const __m256i high_controls = _mm256_cmpeq_epi8(_mm256_min_epu8(high, control), high);
    const auto marked = [&](__m256i v, __m256i controls) __attribute__((target("avx2"))) {
      return _mm256_or_si256(controls, _mm256_or_si256(_mm256_cmpeq_epi8(v, comma), _mm256_cmpeq_epi8(v, quote)));
    };
    marks[c] = join(marked(low, low_controls), marked(high, high_controls));
    lines[c] = tally.lines;
    const __m256i any = _mm256_or_si256(low_controls, high_controls);
    if (_mm256_testz_si256(any, any) != 0) {
      tally.after_cr = false;
      continue;
    }
    tally_lines(join(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr)),
                join(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf)), tally);
  }
}

}  // namespace

#endif

std::vector<MarkVersion> mark_versions() {
  std::vector<MarkVersion> versions{{"plain", mark_chunks_plain}};
#if defined(__SSE2__)
  versions.push_back({"SSE2", mark_chunks_sse2});
#endif
#if defined(KESTRAND_MARKS_AVX2)
  if (__builtin_cpu_supports("avx2")) versions.push_back({"AVX2", mark_chunks_avx2});
#endif
  return versions;
}

void mark_chunks(const unsigned char* data, std::size_t chunks, std::uint64_t* marks, std::uint64_t* lines,
                 LineTally& tally) noexcept {
#if defined(KESTRAND_MARKS_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return mark_chunks_avx2(data, chunks, marks, lines, tally);
#endif
#if defined(__SSE2__)
  mark_chunks_sse2(data, chunks, marks, lines, tally);
#else
  mark_chunks_plain(data, chunks, marks, lines, tally);
#endif
}

}  // namespace kestrand
