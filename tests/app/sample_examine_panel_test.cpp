// The sample interface archive's examine panel reads: the player writes the
// examined item's name in black over the panel's left half and its
// description in yellow over the right half, so each half's face stands well
// apart in brightness from the text written over it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/graphics/image_codec.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"

namespace
{
// Relative luminance of an 0xRRGGBB colour, and the contrast ratio of two.
double Luminance(uint32_t rgb)
{
  auto channel = [](uint32_t value) {
    const double c = double(value & 0xFF) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

double Contrast(uint32_t a, uint32_t b)
{
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours the player writes the name and the description in.
constexpr uint32_t NAME_BLACK = 0x000000;
constexpr uint32_t DESCRIPTION_YELLOW = 0xFFF000;
// Text that reads at the sizes of the examine window.
constexpr double READABLE_CONTRAST = 4.5;
} // namespace

TEST(SAMPLE_EXAMINE_PANEL, NameAndDescriptionEachReadOnTheirHalf)
{
  const SAMPLE_INTERFACE& sample = GetSampleInterface();
  ASSERT_FALSE(sample.m_Archive.empty()) << sample.m_Problem;
  const std::string bytes = ReadArchiveEntry(sample.m_Archive, "examine_panel.tga");
  IMAGE panel;
  ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), panel));
  const int width = int(panel.info.width), height = int(panel.info.height);
  ASSERT_GT(width, 8);
  ASSERT_GT(height, 8);
  // Inside the frame: the left quarter (the name) and the right quarter (the
  // description), the least contrast of any row between the edges.
  double name = READABLE_CONTRAST * 10.0, description = READABLE_CONTRAST * 10.0;
  for (int y = 2; y < height - 2; ++y)
  {
    const uint32_t left = panel.argb[size_t(y) * size_t(width) + size_t(width / 4)] & 0xFFFFFF;
    const uint32_t right = panel.argb[size_t(y) * size_t(width) + size_t(width * 3 / 4)] & 0xFFFFFF;
    name = std::min(name, Contrast(left, NAME_BLACK));
    description = std::min(description, Contrast(right, DESCRIPTION_YELLOW));
  }
  EXPECT_GE(name, READABLE_CONTRAST);
  EXPECT_GE(description, READABLE_CONTRAST);
}
