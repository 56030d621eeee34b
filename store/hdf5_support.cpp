/*
 * Wraps the HDF5 C++ interface for the store. It turns HDF5's error stack into one line of text,
 * writes scalar attributes, and creates and grows the chunked row datasets and the fixed-size
 * state datasets. A writer creates each row dataset empty with CreateRowDataset, whose chunk shape
 * comes from RowDatasetProperties, then calls AppendRows with the next row index as rows arrive.
 * CreateStateDataset takes a state's description from the layout table through FindDataset.
 */
#include "store/hdf5_support.h"

#include <algorithm>

#include "store/data_layout.h"

std::string Hdf5Reason() {
  std::string reason;
  // Walking upward visits the innermost error first, at depth 0, and only its description is kept;
  // with no error on the stack the string stays empty.
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned depth, const H5E_error2_t* error, void* text) -> herr_t {
        if (depth == 0 && error->desc != nullptr) *static_cast<std::string*>(text) = error->desc;
        return 0;
      },
      &reason);
  // Everything from the first ": time =" on is cut; without one, find gives npos and substr keeps
  // the whole text.
  reason = reason.substr(0, reason.find(": time ="));
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  return reason;
}

std::string Hdf5Reason(const H5::Exception& error) {
  const std::string reason = Hdf5Reason();
  return reason.empty() ? error.getDetailMsg() : reason;
}

namespace {

H5::StrType TextType() { return H5::StrType(H5::PredType::C_S1, H5T_VARIABLE); }

}  // namespace

std::string ReadText(const H5::H5Object& object, const char* name) {
  H5::Attribute attribute = object.openAttribute(name);
  std::string value;
  attribute.read(attribute.getStrType(), value);
  return value;
}

// HDF5 refuses to create an attribute whose name already exists, so an old one is removed first;
// SetInt and SetReal do the same.
void SetText(H5::H5Object& object, const char* name, const std::string& value) {
  if (object.attrExists(name)) object.removeAttr(name);
  object.createAttribute(name, TextType(), H5::DataSpace(H5S_SCALAR)).write(TextType(), value);
}

void SetInt(H5::H5Object& object, const char* name, int32_t value) {
  if (object.attrExists(name)) object.removeAttr(name);
  object.createAttribute(name, H5::PredType::NATIVE_INT32, H5::DataSpace(H5S_SCALAR))
      .write(H5::PredType::NATIVE_INT32, &value);
}

void SetReal(H5::H5Object& object, const char* name, double value) {
  if (object.attrExists(name)) object.removeAttr(name);
  object.createAttribute(name, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(H5S_SCALAR))
      .write(H5::PredType::NATIVE_DOUBLE, &value);
}

// Zero slots and zero bytes give a cache that holds no chunk.
H5::DSetAccPropList UncachedChunks() {
  H5::DSetAccPropList access;
  access.setChunkCache(0, 0, 1.0);
  return access;
}

H5::DSetCreatPropList RowDatasetProperties(hsize_t width, hsize_t chunkRows, int32_t compression) {
  // A width of 1 makes a one-dimensional dataset, and then only the first element of chunk,
  // chunkRows, is used.
  const int rank = width == 1 ? 1 : 2;
  const hsize_t chunk[2] = {chunkRows, width};
  H5::DSetCreatPropList properties;
  properties.setChunk(rank, chunk);
  // Every row is written before it is counted: a fill value would be
  // written once for nothing.
  properties.setFillTime(H5D_FILL_TIME_NEVER);
  // Shuffle is added before deflate, so the bytes of the values are regrouped by position before
  // they are compressed.
  if (compression != NoCompression) {
    properties.setShuffle();
    properties.setDeflate(compression);
  }
  return properties;
}

H5::DataSet CreateRowDataset(H5::H5File& file, const char* name, const H5::PredType& type,
                             hsize_t width, hsize_t chunkRows, const char* description,
                             int32_t compression) {
  const int rank = width == 1 ? 1 : 2;
  // Created with zero rows; the row count may grow without limit while the width stays fixed.
  const hsize_t dims[2] = {0, width};
  const hsize_t maxDims[2] = {H5S_UNLIMITED, width};
  H5::DataSet set = file.createDataSet(name, type, H5::DataSpace(rank, dims, maxDims),
                                       RowDatasetProperties(width, chunkRows, compression));
  SetText(set, DescriptionAttribute, description);
  return set;
}

void AppendRows(H5::DataSet& set, const H5::PredType& type, hsize_t first, hsize_t rows,
                hsize_t width, const void* values) {
  const int rank = width == 1 ? 1 : 2;
  // The dataset is set to first + rows rows, and the rows from first on are written from values,
  // which must hold rows * width values of type. Example: first 1000, rows 24 and width 100 extend
  // it to 1024 x 100 and fill rows 1000 to 1023.
  const hsize_t size[2] = {first + rows, width};
  set.extend(size);
  H5::DataSpace fileSpace = set.getSpace();
  const hsize_t start[2] = {first, 0};
  const hsize_t count[2] = {rows, width};
  fileSpace.selectHyperslab(H5S_SELECT_SET, count, start);
  set.write(values, type, H5::DataSpace(rank, count), fileSpace);
}

void CreateStateDataset(H5::H5File& file, const char* name, std::span<const double> state,
                        double t) {
  const hsize_t values = state.size();
  H5::DataSet set =
      file.createDataSet(name, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &values));
  set.write(state.data(), H5::PredType::NATIVE_DOUBLE);
  // name must be a dataset the layout table lists, since FindDataset's result is used directly.
  SetText(set, DescriptionAttribute, FindDataset(name)->meaning);
  SetReal(set, StateTimeAttribute, t);
}
