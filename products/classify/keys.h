#pragma once
// Pattern keys of the classification (private to it): the key of a pixel packs its bytes in
// every layer, and the mixed key spreads them over all of its bits for the hash table.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/layers.h"

namespace vandrel::detail {

// A key has at most seven bytes.
constexpr int kKeyBits = 56;
constexpr std::uint64_t kKeyMask = (std::uint64_t{1} << kKeyBits) - 1;
static_assert(kMaxBands * 8 <= kKeyBits, "every band's byte fits in a key");

// A bijection of [0, 2^56) that spreads any structure of the keys over all 56 bits: every
// step (xor with a shift to the right, multiplication by an odd number modulo 2^56) can be
// undone, so different keys always give different mixed keys, and only key 0 gives 0.
inline std::uint64_t mixKey(std::uint64_t key) {
  key ^= key >> 29;
  key = key * 0x7FB5D329728EA185ULL & kKeyMask;
  key ^= key >> 32;
  key = key * 0x81DADEF4BC2DD44DULL & kKeyMask;
  key ^= key >> 29;
  return key;
}

// The pattern keys of a run of pixels, layer 0 in the most significant used byte. Byte q of
// a key (q = 0 the least significant) comes from layer bands - 1 - q, so eight keys are a
// transpose of eight bytes from each layer. Reads the layers' pixels, which must outlive it.
class KeySource {
 public:
  explicit KeySource(const LS_layers8& layers) : m_bands(layers.size()) {
    for (int j = 0; j < m_bands; ++j) m_planes[j] = layers[j].Pixels.data();
    for (int q = 0; q < m_bands; ++q) m_byte[q] = m_planes[m_bands - 1 - q];
  }

  // Keys of pixels first ... first + count - 1 into `key`.
  void fill(std::size_t first, std::size_t count, std::uint64_t* key) const {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
      __m128i r[8];
      for (int q = 0; q < 8; ++q)
        r[q] = m_byte[q] ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m_byte[q] + first + i))
                         : _mm_setzero_si128();
      // Bytes q and q + 1 side by side, then four bytes, then whole keys.
      const __m128i b01 = _mm_unpacklo_epi8(r[0], r[1]), b23 = _mm_unpacklo_epi8(r[2], r[3]);
      const __m128i b45 = _mm_unpacklo_epi8(r[4], r[5]), b67 = _mm_unpacklo_epi8(r[6], r[7]);
      const __m128i lo03 = _mm_unpacklo_epi16(b01, b23), hi03 = _mm_unpackhi_epi16(b01, b23);
      const __m128i lo47 = _mm_unpacklo_epi16(b45, b67), hi47 = _mm_unpackhi_epi16(b45, b67);
      auto* out = reinterpret_cast<__m128i*>(key + i);
      _mm_storeu_si128(out, _mm_unpacklo_epi32(lo03, lo47));
      _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(lo03, lo47));
      _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(hi03, hi47));
      _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(hi03, hi47));
    }
#endif
    for (; i < count; ++i) {
      std::uint64_t v = 0;
      for (int j = 0; j < m_bands; ++j) v = (v << 8) | m_planes[j][first + i];
      key[i] = v;
    }
  }

  // For pixels first ... first + count - 1 (count <= 64), bit i set for pixel first + i:
  // `odd` when its key has an odd number of set bits, `nonZero` when its key is not 0.
  // Eight pixels at a time, a byte each in a 64-bit word.
  void parities(std::size_t first, std::size_t count, std::uint64_t& odd,
                std::uint64_t& nonZero) const {
    constexpr std::uint64_t kLow = 0x0101010101010101ULL;
    // Multiplying the low bits of the eight bytes by this gathers them in the top byte, the
    // bit of byte i in bit 56 + i.
    constexpr std::uint64_t kGather = 0x0102040810204080ULL;
    odd = nonZero = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      std::uint64_t x = 0, any = 0;
      for (int j = 0; j < m_bands; ++j) {
        std::uint64_t v;
        std::memcpy(&v, m_planes[j] + first + i, sizeof v);
        x ^= v;
        any |= v;
      }
      // Fold each byte onto its lowest bit: the parity of the byte, and whether it is 0.
      x ^= x >> 4;
      x ^= x >> 2;
      x ^= x >> 1;
      any |= any >> 4;
      any |= any >> 2;
      any |= any >> 1;
      odd |= ((x & kLow) * kGather >> 56) << i;
      nonZero |= ((any & kLow) * kGather >> 56) << i;
    }
    for (; i < count; ++i) {
      std::uint8_t x = 0, any = 0;
      for (int j = 0; j < m_bands; ++j) {
        x ^= m_planes[j][first + i];
        any |= m_planes[j][first + i];
      }
      odd |= static_cast<std::uint64_t>(std::popcount(x) & 1) << i;
      nonZero |= static_cast<std::uint64_t>(any != 0) << i;
    }
  }

 private:
  int m_bands;
  const std::uint8_t* m_planes[kMaxBands] = {};
  // m_byte[q]: the layer of key byte q; null above the layers.
  const std::uint8_t* m_byte[8] = {};
};

}  // namespace vandrel::detail
