#pragma once
// The EXIF orientation of a picture: read from a TIFF-structured EXIF block (with or without the
// "Exif\0\0" prefix that JPEG and some WebP files carry) and applied by turning and mirroring.

#include <cstdint>
#include <optional>
#include <span>

#include "tamsel/imaging/raster.hpp"

namespace tamsel::imaging {

// 1 to 8 from the first image directory's Orientation entry; none when absent, unreadable or out
// of range.
[[nodiscard]] std::optional<std::uint8_t> read_exif_orientation(std::span<const std::uint8_t> exif) noexcept;

// The raster as it is meant to be seen; 1 and unknown values leave it unchanged.
[[nodiscard]] Raster apply_orientation(Raster raster, std::uint8_t orientation);

}  // namespace tamsel::imaging
