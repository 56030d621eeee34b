#pragma once

#include <stdexcept>
#include <string>

/// A floating-point fault (invalid operation, division by zero, overflow)
/// found after a step; names the fault and the simulated time.
class FloatingPointFault : public std::runtime_error {
 public:
  FloatingPointFault(const std::string& fault, double t);
  const std::string& fault() const { return fault_; }
  double t() const { return t_; }

 private:
  std::string fault_;
  double t_;
};

/// Puts the x87 unit into 64-bit-significand precision, the precision every
/// result of the simulation is defined in.
void UseExtendedPrecision();

/// Forgets the faults raised so far.
void ClearFloatingPointFaults();

/// Throws FloatingPointFault if a fault was raised since the last clear.
void ThrowOnFloatingPointFault(double t);
