/*
 * Checks and loads a chain's starting state from one of four kinds of condition: a named scheme, a
 * single site, a Gaussian packet or a whole given state. RefusalOf gives the reason a condition
 * cannot start the chain, or an empty string if it can. LoadInitialCondition indexes and copies
 * without checks of its own, so it relies on that test having passed. Site and Gaussian starts
 * share PacketAmplitudes and LoadAmplitudes, which normalise the amplitudes and put each
 * oscillator at rest.
 */
#include "core/initial_condition.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/chain_internals.h"

namespace {

// Seventeen significant digits, so a message shows the exact double that was refused.
std::string Exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A given state's norm and values must lie within these bounds: far outside
// them, a run's first step divides by nothing or overflows, and could only
// fail or blame the step size.
constexpr double LeastStateNorm = 1e-6;
constexpr double GreatestStateNorm = 1e6;
constexpr double GreatestStateValue = 1e100;

struct Amplitudes {
  std::vector<double> re, im;
};

/// The unnormalised amplitudes of a site or a Gaussian start.
Amplitudes PacketAmplitudes(const InitialCondition& condition, int32_t N) {
  // A site start has one real amplitude of 1, so its norm is already 1. A Gaussian multiplies
  // exp(-((n - center)/width)^2 / 2) by the phase e^(i k0 n); at n = center + width the envelope
  // is exp(-0.5), about 0.607.
  Amplitudes packet{std::vector<double>(N, 0.0), std::vector<double>(N, 0.0)};
  if (condition.kind == InitialCondition::Kind::Site) {
    packet.re[condition.site] = 1.0;
    return packet;
  }
  for (int32_t n = 0; n < N; ++n) {
    const double offset = n - condition.center;
    const double scaled = offset / condition.width;
    const double envelope = std::exp(-scaled * scaled / 2);
    packet.re[n] = envelope * std::cos(condition.k0 * n);
    packet.im[n] = envelope * std::sin(condition.k0 * n);
  }
  return packet;
}

double NormOf(const Amplitudes& packet) {
  double norm = 0.0;
  for (size_t n = 0; n < packet.re.size(); ++n) {
    // The sum runs over every site in order, in double arithmetic.
    norm += packet.re[n] * packet.re[n] + packet.im[n] * packet.im[n];
  }
  return norm;
}

/// Why a given state cannot start a run, or "".
std::string StateRefusal(const std::vector<double>& state) {
  double norm = 0.0;
  for (size_t j = 0; j < state.size(); ++j) {
    if (!std::isfinite(state[j])) return "the state holds a value that is not finite";
    if (std::fabs(state[j]) > GreatestStateValue) {
      return "the state holds a value beyond 1e100 in size";
    }
    // Only rows 4n and 4n + 1, Re b and Im b, add to the norm; u and V are checked only for being
    // finite and for their size.
    if (j % 4 < 2) norm += state[j] * state[j];
  }
  if (!(norm >= LeastStateNorm && norm <= GreatestStateNorm)) {
    return "the state's norm " + Exact(norm) + " is not between 1e-6 and 1e6";
  }
  return "";
}

/// Amplitudes of the whole chain, normalised in double to a norm of 1, with
/// every site at its oscillator's equilibrium.
void LoadAmplitudes(ChainWork& chain, const Amplitudes& packet) {
  const std::vector<double>& re = packet.re;
  const std::vector<double>& im = packet.im;
  // For example, two sites with re = 1 give a norm of 2, a scale of about 0.707, and |b|^2 = 0.5
  // at each site.
  const double scale = 1.0 / std::sqrt(NormOf(packet));
  std::span<double> x = chain.MutableCurrent();
  const double wSquared = chain.ModelParams.wSquared;
  for (size_t n = 0; n < re.size(); ++n) {
    const double a = re[n] * scale, b = im[n] * scale;
    x[4 * n] = a;
    x[4 * n + 1] = b;
    // With V = 0, this u makes V's derivative, -w^2 u - w' V - |b|^2, zero.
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
      // Below the least normal double, the norm loses its digits and the
      // normalised packet would not be a state.
      if (!(NormOf(PacketAmplitudes(condition, N)) >= std::numeric_limits<double>::min())) {
        return "the packet has no weight on the chain's sites";
      }
      return "";
    case InitialCondition::Kind::State:
      if (condition.state.size() != static_cast<size_t>(4 * N)) {
        // The count divides the size by four and rounds down, so a partial site is not counted.
        return "the state has " + std::to_string(condition.state.size() / 4) +
               " sites, the chain " + std::to_string(N);
      }
      return StateRefusal(condition.state);
  }
  return "";
}

void LoadInitialCondition(Chain& chain, const InitialCondition& condition) {
  ChainWork& work = ChainInternals::Work(chain);
  switch (condition.kind) {
    case InitialCondition::Kind::Scheme:
      LoadInitialState(chain, BuildInitialState(chain, condition.scheme));
      return;
    case InitialCondition::Kind::State:
      // A given state is copied as it stands, without normalisation and without touching
      // startSite.
      std::copy(condition.state.begin(), condition.state.end(), work.MutableCurrent().begin());
      break;
    case InitialCondition::Kind::Site:
      work.startSite = condition.site;
      LoadAmplitudes(work, PacketAmplitudes(condition, chain.Sites()));
      break;
    case InitialCondition::Kind::Gaussian:
      LoadAmplitudes(work, PacketAmplitudes(condition, chain.Sites()));
      break;
  }
  // This runs for every kind but Scheme, which returns earlier through LoadInitialState.
  ChainInternals::StateLoaded(chain);
}
