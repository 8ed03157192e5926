/*
 * Draws a set of 48 by 48 icons in code and hands them out as named entries for a list of images.
 * One private list pairs each file name with a function that draws its picture, and both public
 * functions rebuild that list, so the names and the appended entries share one order. Each drawing
 * starts from a framed ground and adds marks in one ink, and only when its entry's function is
 * called.
 */
#include "tools/sample_rule_pictures.h"

#include <utility>

namespace
{
constexpr int SIZE = 48;
// Light grounds, so that the black sentence text drawn over a picture stays
// readable.
constexpr uint32_t RULE_INK = 0xFF1B1F2A;
// Amber is shared by the two activators and green by the three zone pictures; each other ground
// belongs to a single picture.
constexpr uint32_t AMBER = 0xFFF3E2A8;
constexpr uint32_t GREEN = 0xFFCFE8C4;
constexpr uint32_t BLUE = 0xFFC8D8F0;
constexpr uint32_t PURPLE = 0xFFDCCCEB;
constexpr uint32_t GREY = 0xFFDADADA;
constexpr uint32_t TEAL = 0xFFC2E6E2;
constexpr uint32_t RULE_RED = 0xFFF0C8C4;
constexpr uint32_t PALE = 0xFFF2F2F2;

SAMPLE_PICTURE Ground(uint32_t colour)
{
    SAMPLE_PICTURE picture(SIZE, SIZE, colour);
    picture.Frame(0, 0, SIZE, SIZE, 1, RULE_INK);
    return picture;
}

// The zone of the first trigger, with an arrow in (+1), out (-1) or none.
SAMPLE_PICTURE Zone(int arrow)
{
    SAMPLE_PICTURE picture = Ground(GREEN);
    picture.Frame(16, 12, 40, 36, 2, RULE_INK);
    if (arrow > 0)
    {
        // The shaft starts at x 2, left of the zone's edge at 16, and its tip at 26 lies inside;
        // the head's two strokes run back from the tip to x 20.
        picture.Line(2, 24, 26, 24, 3, RULE_INK);
        picture.Line(26, 24, 20, 18, 3, RULE_INK);
        picture.Line(26, 24, 20, 30, 3, RULE_INK);
    }
    else if (arrow < 0)
    {
        // The same row the other way: from 26 inside the zone to a tip at 4 outside it.
        picture.Line(26, 24, 4, 24, 3, RULE_INK);
        picture.Line(4, 24, 10, 18, 3, RULE_INK);
        picture.Line(4, 24, 10, 30, 3, RULE_INK);
    }
    return picture;
}

std::vector<SAMPLE_IMAGE> RulePictures()
{
    std::vector<SAMPLE_IMAGE> images;
    images.push_back({"rule_activator_select.tga", [] {
                          SAMPLE_PICTURE p = Ground(AMBER);
                          p.Ring(24, 24, 10, 14, RULE_INK);
                          return p;
                      }});
    images.push_back({"rule_activator_while.tga", [] {
                          SAMPLE_PICTURE p = Ground(AMBER);
                          p.Fill(12, 14, 36, 19, RULE_INK);
                          p.Fill(12, 29, 36, 34, RULE_INK);
                          return p;
                      }});
    images.push_back({"rule_triggertype1_base.tga", [] { return Zone(0); }});
    images.push_back({"rule_triggertype1_enter.tga", [] { return Zone(1); }});
    images.push_back({"rule_triggertype1_exit.tga", [] { return Zone(-1); }});
    images.push_back({"rule_triggertype2_base.tga", [] {
                          SAMPLE_PICTURE p = Ground(BLUE);
                          p.Line(14, 12, 34, 36, 4, RULE_INK);
                          p.Fill(12, 10, 20, 18, RULE_INK);
                          return p;
                      }});
    images.push_back({"rule_triggertype3_base.tga", [] {
                          SAMPLE_PICTURE p = Ground(PURPLE);
                          p.Fill(10, 14, 24, 34, RULE_INK);
                          p.Frame(24, 14, 38, 34, 2, RULE_INK);
                          return p;
                      }});
    images.push_back({"rule_triggertype4_base.tga", [] {
                          SAMPLE_PICTURE p = Ground(GREY);
                          p.Ring(24, 24, 12, 15, RULE_INK);
                          // The hands reach 11 up and 8 right of the centre, so both stay within
                          // the ring's inner radius of 12.
                          p.Line(24, 24, 24, 13, 3, RULE_INK);
                          p.Line(24, 24, 32, 24, 3, RULE_INK);
                          return p;
                      }});
    images.push_back({"rule_triggertype5_base.tga", [] {
                          SAMPLE_PICTURE p = Ground(TEAL);
                          p.Fill(8, 10, 40, 30, RULE_INK);
                          // The stroke starts on the block's lower edge at y 30, so the two join
                          // into one shape.
                          p.Line(14, 30, 10, 38, 4, RULE_INK);
                          return p;
                      }});
    images.push_back({"rule_triggertype6_base.tga", [] {
                          SAMPLE_PICTURE p = Ground(RULE_RED);
                          p.Ring(24, 24, 9, 12, RULE_INK);
                          p.Fill(23, 6, 25, 42, RULE_INK);
                          p.Fill(6, 23, 42, 25, RULE_INK);
                          return p;
                      }});
    images.push_back({"rule_trigger_select.tga", [] {
                          SAMPLE_PICTURE p = Ground(PALE);
                          // i takes 8, 14, 20, 26, 32 and 38: six dashes a side, 3 long and 3
                          // apart, the last running from 38 to 41.
                          for (int i = 8; i < 40; i += 6)
                          {
                              p.Fill(i, 8, i + 3, 10, RULE_INK);
                              p.Fill(i, 38, i + 3, 40, RULE_INK);
                              p.Fill(8, i, 10, i + 3, RULE_INK);
                              p.Fill(38, i, 40, i + 3, RULE_INK);
                          }
                          return p;
                      }});
    return images;
}
} // namespace

std::vector<std::string> GetSampleRulePictureNames()
{
    std::vector<std::string> names;
    for (const SAMPLE_IMAGE& image : RulePictures())
        names.push_back(image.m_Name);
    return names;
}

void AppendRulePictures(std::vector<SAMPLE_IMAGE>& images)
{
    // The list is a temporary that lives until the loop ends, so its entries can be moved out;
    // those already in images stay in front.
    for (SAMPLE_IMAGE& image : RulePictures())
        images.push_back(std::move(image));
}
