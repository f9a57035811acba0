#pragma once
// The generated table of embedded page files (see CMakeLists.txt).

namespace qz::app::assets {

struct RawAsset {
  const char* path;  // relative to ui/, "/" separated; nullptr ends the table
  const char* begin;
  const char* end;
};

extern const RawAsset RAW_ASSETS[];

}  // namespace qz::app::assets
