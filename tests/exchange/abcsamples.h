// The values of an Alembic property sample as doubles, read from bytes that
// need not be aligned in the archive.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "alembic/abcarchive.h"

namespace abctest {

inline void AppendSampleValues(zv::abc::Pod pod, const uint8_t* b, uint64_t values, std::vector<double>& v) {
  using zv::abc::Pod;
  auto at = [&](uint64_t j, auto value) {
    std::memcpy(&value, b + j * sizeof value, sizeof value);
    v.push_back(double(value));
  };
  for (uint64_t j = 0; j < values; ++j) {
    if (pod == Pod::F64) at(j, double());
    else if (pod == Pod::F32) at(j, float());
    else if (pod == Pod::I32) at(j, int32_t());
    else if (pod == Pod::U8 || pod == Pod::Bool) v.push_back(b[j]);
  }
}

}  // namespace abctest
