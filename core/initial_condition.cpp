#include "core/initial_condition.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

/// Amplitudes of the whole chain, normalised in double to a norm of 1, with
/// every site at its oscillator's equilibrium.
void LoadAmplitudes(Chain& chain, const std::vector<double>& re, const std::vector<double>& im) {
  double norm = 0.0;
  for (size_t n = 0; n < re.size(); ++n) norm += re[n] * re[n] + im[n] * im[n];
  const double scale = 1.0 / std::sqrt(norm);
  std::span<double> x = chain.MutableCurrent();
  const double wSquared = chain.ModelParams.wSquared;
  for (size_t n = 0; n < re.size(); ++n) {
    const double a = re[n] * scale, b = im[n] * scale;
    x[4 * n] = a;
    x[4 * n + 1] = b;
    x[4 * n + 2] = -(a * a + b * b) / wSquared;
    x[4 * n + 3] = 0.0;
  }
}

}  // namespace

std::string InitialCondition::Describe() const {
  switch (kind) {
    case Kind::Scheme:
      return SchemeName(scheme);
    case Kind::Site:
      return "site:" + std::to_string(site);
    case Kind::Gaussian:
      return "gaussian:" + Exact(center) + ":" + Exact(width) + ":" + Exact(k0);
    case Kind::State:
      return "state";
  }
  return "";
}

std::string RefusalOf(const InitialCondition& condition, const Chain& chain) {
  const int32_t N = chain.Sites();
  switch (condition.kind) {
    case InitialCondition::Kind::Scheme:
      return "";
    case InitialCondition::Kind::Site:
      if (condition.site < 0 || condition.site >= N) {
        return "the site must be between 0 and " + std::to_string(N - 1);
      }
      return "";
    case InitialCondition::Kind::Gaussian:
      if (!std::isfinite(condition.center) || !std::isfinite(condition.width) ||
          !std::isfinite(condition.k0)) {
        return "CENTER, WIDTH and K0 must be finite";
      }
      if (!(condition.width > 0)) return "WIDTH must be greater than 0";
      {
        double weight = 0.0;
        for (int32_t n = 0; n < N; ++n) {
          const double offset = (n - condition.center) / condition.width;
          weight += std::exp(-offset * offset / 2);
        }
        if (!(weight > 0)) return "the packet has no weight on the chain's sites";
      }
      return "";
    case InitialCondition::Kind::State:
      if (condition.state.size() != static_cast<size_t>(4 * N)) {
        return "the state has " + std::to_string(condition.state.size() / 4) +
               " sites, the chain " + std::to_string(N);
      }
      for (double value : condition.state) {
        if (!std::isfinite(value)) return "the state holds a value that is not finite";
      }
      return "";
  }
  return "";
}

void LoadInitialCondition(Chain& chain, const InitialCondition& condition) {
  const int32_t N = chain.Sites();
  switch (condition.kind) {
    case InitialCondition::Kind::Scheme:
      LoadInitialState(chain, BuildInitialState(chain, condition.scheme));
      return;
    case InitialCondition::Kind::State: {
      for (double& energy : chain.etaII) energy = chain.ModelParams.etaII0;
      std::span<double> x = chain.MutableCurrent();
      std::copy(condition.state.begin(), condition.state.end(), x.begin());
      return;
    }
    case InitialCondition::Kind::Site:
    case InitialCondition::Kind::Gaussian:
      break;
  }
  for (double& energy : chain.etaII) energy = chain.ModelParams.etaII0;
  std::vector<double> re(N, 0.0), im(N, 0.0);
  if (condition.kind == InitialCondition::Kind::Site) {
    re[condition.site] = 1.0;
    chain.startSite = condition.site;
  } else {
    for (int32_t n = 0; n < N; ++n) {
      const double offset = n - condition.center;
      const double scaled = offset / condition.width;
      const double envelope = std::exp(-scaled * scaled / 2);
      re[n] = envelope * std::cos(condition.k0 * n);
      im[n] = envelope * std::sin(condition.k0 * n);
    }
  }
  LoadAmplitudes(chain, re, im);
}
