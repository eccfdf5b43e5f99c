// The codec objects, one per format file; codecFor() hands them out.
#pragma once

#include "imaging/codecs/codec.h"

namespace imaging::codecs {

const Codec& bmpCodec();   // bmp.cpp
const Codec& gifCodec();   // gif.cpp
const Codec& jpegCodec();  // jpeg.cpp
const Codec& pcxCodec();   // pcx.cpp
const Codec& pngCodec();   // png.cpp
const Codec& tiffCodec();  // tiff.cpp

} // namespace imaging::codecs
