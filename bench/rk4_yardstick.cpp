/*
 * Advances the chain's model by one Runge-Kutta step on four component arrays of doubles, handled
 * Width at a time. The constructor transposes the 4n + c state into those arrays. Step runs the
 * four stages in order, passing stage values between a_ and b_ while sum_ gathers the weighted
 * slopes, then sums |b|², and State transposes back. The ghost and tail elements are never
 * written, and the padding is zeroed after each stage, so the neighbours of the end sites read as
 * zero.
 */
#include "bench/rk4_yardstick.h"

namespace {

#if defined(__AVX512F__)
constexpr int Width = 8;
#elif defined(__AVX__)
constexpr int Width = 4;
#else
constexpr int Width = 2;
#endif

// aligned(8) lets a Vec start at any double's address, which the loads at n - 1 and n + 1 need.
typedef double Vec __attribute__((vector_size(8 * Width), aligned(8)));

inline Vec Load(const double* p) { return *reinterpret_cast<const Vec*>(p); }
inline void Store(double* p, Vec v) { *reinterpret_cast<Vec*>(p) = v; }

struct Model {
  double eta, kappaW2, wSquared, wPrime, h;
};

/// One stage over every site, a vector at a time, the padding included; the
/// caller zeroes the padding of what it wrote.
template <int stage>
void Stage(const Model m, int32_t sites, double* const x[4], const double* const in[4],
           double* const out[4], double* const sum[4], const double* etaII, const double* tilt) {
  for (int32_t n = 0; n < sites; n += Width) {
    const Vec R = Load(in[0] + n), I = Load(in[1] + n), U = Load(in[2] + n), V = Load(in[3] + n);
    // The n - 1 and n + 1 loads reach the zero ghost for site 0, and the zeroed padding or the
    // tail past site N - 1.
    const Vec hopIm = m.eta * (Load(in[1] + n - 1) + Load(in[1] + n + 1));
    const Vec hopRe = m.eta * (Load(in[0] + n - 1) + Load(in[0] + n + 1));
    const Vec energy = Load(etaII + n) + m.kappaW2 * U + Load(tilt + n);
    // The slopes: Re b and Im b from hopping and the site energy, u from V, and V from a damped
    // oscillator driven by -|b|².
    const Vec d[4] = {hopIm + energy * I, -(hopRe + energy * R), V,
                      -m.wSquared * U - m.wPrime * V - (R * R + I * I)};
    for (int c = 0; c < 4; ++c) {
      const Vec xc = Load(x[c] + n);
      if constexpr (stage == 0) {
        Store(sum[c] + n, d[c]);
        Store(out[c] + n, xc + (0.5 * m.h) * d[c]);
      } else if constexpr (stage == 1) {
        Store(sum[c] + n, Load(sum[c] + n) + 2.0 * d[c]);
        Store(out[c] + n, xc + (0.5 * m.h) * d[c]);
      } else if constexpr (stage == 2) {
        Store(sum[c] + n, Load(sum[c] + n) + 2.0 * d[c]);
        Store(out[c] + n, xc + m.h * d[c]);
      } else {
        // In place: the last stage reads only its own site of x.
        Store(x[c] + n, xc + (m.h / 6.0) * (Load(sum[c] + n) + d[c]));
      }
    }
  }
}

}  // namespace

// Example: N = 71 with Width 4 gives padded_ 72 and arrays of 80, with site n at index 4 + n,
// index 75 the one padding site and 76 to 79 the zero tail; everything else starts at zero.
YardstickChain::YardstickChain(const ModelParamsRecord& params, std::span<const double> state,
                               std::span<const double> etaII, std::span<const double> tilt)
    : params_(params), N_(params.N), padded_((params.N + Width - 1) / Width * Width) {
  // One ghost site before the first and the padding plus one after the last.
  const size_t length = static_cast<size_t>(padded_) + 2 * Width;
  for (int c = 0; c < 4; ++c) {
    x_[c].assign(length, 0.0);
    a_[c].assign(length, 0.0);
    b_[c].assign(length, 0.0);
    sum_[c].assign(length, 0.0);
    for (int32_t n = 0; n < N_; ++n) x_[c][Width + n] = state[4 * n + c];
  }
  etaII_.assign(length, 0.0);
  tilt_.assign(length, 0.0);
  for (int32_t n = 0; n < N_; ++n) {
    etaII_[Width + n] = etaII[n];
    tilt_[Width + n] = tilt[n];
  }
}

double YardstickChain::Step() {
  const Model m = {params_.eta, params_.kappaW2, params_.wSquared, params_.wPrime, params_.h};
  double* x[4];
  double* a[4];
  double* b[4];
  double* sum[4];
  for (int c = 0; c < 4; ++c) {
    x[c] = x_[c].data() + Width;
    a[c] = a_[c].data() + Width;
    b[c] = b_[c].data() + Width;
    sum[c] = sum_[c].data() + Width;
  }
  const double* e = etaII_.data() + Width;
  const double* t = tilt_.data() + Width;
  // The padding after the last site must read as zero neighbours.
  auto clearPadding = [this](double* const set[4]) {
    for (int c = 0; c < 4; ++c) {
      for (int32_t n = N_; n < padded_; ++n) set[c][n] = 0.0;
    }
  };
  // Each pass reads the one before it; stage 2 may overwrite a because stage 1 has already read
  // it.
  Stage<0>(m, padded_, x, x, a, sum, e, t);
  clearPadding(a);
  Stage<1>(m, padded_, x, a, b, sum, e, t);
  clearPadding(b);
  Stage<2>(m, padded_, x, b, a, sum, e, t);
  clearPadding(a);
  Stage<3>(m, padded_, x, a, x, sum, e, t);
  // Clearing x's padding keeps it zero for the next step and out of the norm below; sum's padding
  // stays nonzero, but it only ever feeds padding sites.
  clearPadding(x);

  Vec norm = {};
  for (int32_t n = 0; n < padded_; n += Width) {
    const Vec re = Load(x[0] + n), im = Load(x[1] + n);
    norm += re * re + im * im;
  }
  double total = 0.0;
  for (int lane = 0; lane < Width; ++lane) total += norm[lane];
  return total;
}

std::vector<double> YardstickChain::State() const {
  std::vector<double> state(4 * static_cast<size_t>(N_));
  for (int32_t n = 0; n < N_; ++n) {
    for (int c = 0; c < 4; ++c) state[4 * n + c] = x_[c][Width + n];
  }
  return state;
}
