// The bounds the transfer tables hold the transfers to where more than one
// back end's table states them. benchmarks/ftdi_speed.sh reads them from
// this file too, by the constant's name.
#pragma once

namespace transfer_bounds {

// F1, a write with its verify: this many times the pager's write cycles of
// the image's words, and one read of the image.
inline constexpr double kWriteBound = 1.2;

}  // namespace transfer_bounds
