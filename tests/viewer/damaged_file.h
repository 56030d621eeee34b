#pragma once

#include <string>

/// Damage in the global heap that holds a data file's text attributes, as a
/// flipped bit leaves it: the size of its first object (the profile's name)
/// made too long. The HDF5 library then crashes or loops when it reads the
/// texts.
enum class HeapDamage {
  Crashes,  // far past the heap's end: the library reads where nothing is
  Hangs,    // up to near the heap's end: the library walks it without end
};

/// Damages the file in place; false if it has no such heap.
bool DamageTextHeap(const std::string& path, HeapDamage damage);
