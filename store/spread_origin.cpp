/*
 * Reads from an open data file the centres a Snapshot's spreading is measured from. The first is
 * the start centre of the stored initial state. On a ring, the second is the centre at a given
 * row, taken from the centre and norm columns. Any value that cannot be found or is not finite is
 * left NaN. StartSiteOf parses the file's initial attribute back into an initial condition to
 * recover the K of a site:K start.
 */
#include "store/spread_origin.h"

#include <cmath>
#include <vector>

#include "core/spreading.h"
#include "profiles/initial_text.h"
#include "profiles/run_settings.h"
#include "store/data_layout.h"
#include "store/hdf5_support.h"

namespace {

/// The value of a one-value-a-row dataset at `row`; NaN if it has none there.
double RowValue(const H5::H5File& file, const char* name, int64_t row) {
  // An absent dataset, one that is not one-dimensional, or a row outside it gives NaN, which
  // carries through the caller's division instead of throwing.
  if (!file.nameExists(name)) return NAN;
  const H5::DataSet set = file.openDataSet(name);
  H5::DataSpace space = set.getSpace();
  if (space.getSimpleExtentNdims() != 1) return NAN;
  hsize_t rows = 0;
  space.getSimpleExtentDims(&rows);
  if (row < 0 || static_cast<hsize_t>(row) >= rows) return NAN;
  const hsize_t first = static_cast<hsize_t>(row), one = 1;
  // One value is selected at the row, and it is read into a one-value memory space.
  space.selectHyperslab(H5S_SELECT_SET, &one, &first);
  const H5::DataSpace value(1, &one);
  double read = NAN;
  set.read(&read, H5::PredType::NATIVE_DOUBLE, value, space);
  return read;
}

}  // namespace

void ReadSpreadOrigin(const H5::H5File& file, bool ring, int64_t row, Snapshot& where) {
  where.startCentre = where.centre = NAN;
  if (file.nameExists(InitialStateDataset)) {
    const H5::DataSet set = file.openDataSet(InitialStateDataset);
    std::vector<double> start(set.getSpace().getSimpleExtentNpoints());
    // The stored state is used only when its value count equals the snapshot's state size;
    // otherwise startCentre stays NaN.
    if (start.size() == where.state.size()) {
      set.read(start.data(), H5::PredType::NATIVE_DOUBLE);
      where.startCentre = StartCentreOf(start, ring);
      if (!std::isfinite(where.startCentre)) where.startCentre = NAN;
    }
  }
  // Off a ring only the start centre is read, and centre stays NaN.
  if (!ring) return;
  where.centre = row < 0 ? where.startCentre
                         : RowValue(file, CentreColumn, row) / RowValue(file, NormColumn, row) - 1;
  // A centre of 12.5 with a norm of 2.5 gives 12.5 / 2.5 - 1 = 4. A NaN from either read, or a
  // zero norm, ends up NaN here.
  if (!std::isfinite(where.centre)) where.centre = NAN;
}

int32_t StartSiteOf(const H5::H5File& file) {
  // Without the attribute there is no start site.
  if (!file.attrExists(InitialAttribute)) return -1;
  try {
    const std::optional<InitialCondition> initial =
        ParseInitialText(ReadText(file, InitialAttribute));
    // Only a parsed condition of kind Site yields a site; an empty parse or any other kind falls
    // through to -1.
    if (initial && initial->kind == InitialCondition::Kind::Site) return initial->site;
  } catch (const UsageError&) {
    // A state file's name or a text of another version: no start site.
  }
  return -1;
}
