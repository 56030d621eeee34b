#include "bench/rk4_yardstick.h"

namespace {

#if defined(__AVX512F__)
constexpr int Width = 8;
#elif defined(__AVX__)
constexpr int Width = 4;
#else
constexpr int Width = 2;
#endif

typedef double Vec __attribute__((vector_size(8 * Width), aligned(8)));

inline Vec LoadVec(const double* p) { return *reinterpret_cast<const Vec*>(p); }
inline void StoreVec(double* p, Vec v) { *reinterpret_cast<Vec*>(p) = v; }
inline double LoadOne(const double* p) { return *p; }
inline void StoreOne(double* p, double v) { *p = v; }

struct Model {
  double eta, kappaW2, wSquared, wPrime, h;
};

/// The four derivatives of the sites from n on (W of them as T), given the
/// hopping sums, and what the stage makes of them.
template <int stage, class T, T (*Load)(const double*), void (*Store)(double*, T)>
inline void Site(const Model& m, const double* const x[4], const double* const in[4],
                   double* const out[4], double* const sum[4], const double* etaII,
                   const double* tilt, int32_t n, T hopIm, T hopRe, T& norm) {
  const T R = Load(in[0] + n), I = Load(in[1] + n), U = Load(in[2] + n), V = Load(in[3] + n);
  const T e = Load(etaII + n);
  const T energy = m.kappaW2 * U + Load(tilt + n);
  const T d[4] = {e * I + hopIm + energy * I, -(e * R + hopRe + energy * R), V,
                  -m.wSquared * U - m.wPrime * V - (R * R + I * I)};
  for (int c = 0; c < 4; ++c) {
    const T xc = Load(x[c] + n);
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
      Store(out[c] + n, xc + (m.h / 6.0) * (Load(sum[c] + n) + d[c]));
    }
  }
  if constexpr (stage == 3) {
    const T re = Load(out[0] + n), im = Load(out[1] + n);
    norm += re * re + im * im;
  }
}

template <int stage>
double Stage(const Model m, int32_t N, const double* const x[4], const double* const in[4],
             double* const out[4], double* const sum[4], const double* etaII,
             const double* tilt) {
  const double* re = in[0];
  const double* im = in[1];
  double norm = 0.0;
  Vec normVec = {};
  // The first site, the interior in vectors, the rest and the last site.
  Site<stage, double, LoadOne, StoreOne>(m, x, in, out, sum, etaII, tilt, 0, m.eta * im[1],
                                         m.eta * re[1], norm);
  int32_t n = 1;
  for (; n + Width <= N - 1; n += Width) {
    const Vec hopIm = m.eta * (LoadVec(im + n - 1) + LoadVec(im + n + 1));
    const Vec hopRe = m.eta * (LoadVec(re + n - 1) + LoadVec(re + n + 1));
    Site<stage, Vec, LoadVec, StoreVec>(m, x, in, out, sum, etaII, tilt, n, hopIm, hopRe, normVec);
  }
  for (; n < N - 1; ++n) {
    Site<stage, double, LoadOne, StoreOne>(m, x, in, out, sum, etaII, tilt, n,
                                           m.eta * (im[n - 1] + im[n + 1]),
                                           m.eta * (re[n - 1] + re[n + 1]), norm);
  }
  Site<stage, double, LoadOne, StoreOne>(m, x, in, out, sum, etaII, tilt, N - 1,
                                         m.eta * im[N - 2], m.eta * re[N - 2], norm);
  for (int lane = 0; lane < Width; ++lane) norm += normVec[lane];
  return norm;
}

}  // namespace

YardstickChain::YardstickChain(const ModelParamsRecord& params, std::span<const double> state,
                               std::span<const double> etaII, std::span<const double> tilt)
    : params_(params), N_(params.N), etaII_(etaII.begin(), etaII.end()),
      tilt_(tilt.begin(), tilt.end()) {
  for (int c = 0; c < 4; ++c) {
    x_[c].resize(N_);
    a_[c].resize(N_);
    b_[c].resize(N_);
    sum_[c].resize(N_);
    for (int32_t n = 0; n < N_; ++n) x_[c][n] = state[4 * n + c];
  }
}

double YardstickChain::Step() {
  const Model m = {params_.eta, params_.kappaW2, params_.wSquared, params_.wPrime, params_.h};
  double* x[4];
  double* a[4];
  double* b[4];
  double* sum[4];
  for (int c = 0; c < 4; ++c) {
    x[c] = x_[c].data();
    a[c] = a_[c].data();
    b[c] = b_[c].data();
    sum[c] = sum_[c].data();
  }
  const double* e = etaII_.data();
  const double* t = tilt_.data();
  Stage<0>(m, N_, x, x, a, sum, e, t);
  Stage<1>(m, N_, x, a, b, sum, e, t);
  Stage<2>(m, N_, x, b, a, sum, e, t);
  return Stage<3>(m, N_, x, a, x, sum, e, t);
}

std::vector<double> YardstickChain::State() const {
  std::vector<double> state(4 * static_cast<size_t>(N_));
  for (int32_t n = 0; n < N_; ++n) {
    for (int c = 0; c < 4; ++c) state[4 * n + c] = x_[c][n];
  }
  return state;
}
