#pragma once

#include <H5Cpp.h>

#include <cstdint>
#include <span>
#include <string>

#include "store/compression.h"

/// The innermost message of HDF5's error stack, what actually went wrong, on
/// one line and without the driver's dump of its arguments; empty if none.
std::string Hdf5Reason();

/// HDF5's reason for the error, or the exception's own message without one.
std::string Hdf5Reason(const H5::Exception& error);

/// The text of a scalar text attribute.
std::string ReadText(const H5::H5Object& object, const char* name);

/// Scalar attributes, replaced if they exist.
void SetText(H5::H5Object& object, const char* name, const std::string& value);
void SetInt(H5::H5Object& object, const char* name, int32_t value);
void SetReal(H5::H5Object& object, const char* name, double value);

/// Access properties that keep no chunk in HDF5's cache: a reader of whole
/// chunks (or of rows that are one chunk each) then has them read straight
/// into its buffer, not through a copy in the cache.
H5::DSetAccPropList UncachedChunks();

/// The creation properties of a row dataset: chunked as the rows grow, with
/// the compression asked for.
H5::DSetCreatPropList RowDatasetProperties(hsize_t width, hsize_t chunkRows, int32_t compression);

/// An empty dataset of rows of `width` values that grows by rows.
H5::DataSet CreateRowDataset(H5::H5File& file, const char* name, const H5::PredType& type,
                             hsize_t width, hsize_t chunkRows, const char* description,
                             int32_t compression);

/// Appends `rows` rows of `width` values to the dataset, after row `first`.
void AppendRows(H5::DataSet& set, const H5::PredType& type, hsize_t first, hsize_t rows,
                hsize_t width, const void* values);

/// A dataset of one state (InitialStateDataset or FinalStateDataset) with
/// its description and its time, as the layout has it.
void CreateStateDataset(H5::H5File& file, const char* name, std::span<const double> state,
                        double t);
