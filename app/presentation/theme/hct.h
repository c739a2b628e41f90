#pragma once

// Hue, chroma and tone: a colour space whose hue and chroma come from the CAM16 appearance model
// and whose tone is CIE L*. Two colours of equal tone have the same contrast against any third,
// whatever their hue, which is what lets a whole palette be made from one seed colour.
//
// Colours are 32-bit ARGB (alpha in the top byte); every colour made here is opaque. Viewing
// conditions are the standard ones: D65 white, an adapting luminance of 11.72 cd/m² (a grey of
// L* 50 on a 200 lux background) and an average surround.

#include <cstdint>

namespace orvane {

using Argb = std::uint32_t;

class Hct {
  public:
    // The hue, chroma and tone of an existing colour (its alpha is ignored).
    static Hct fromArgb(Argb argb);
    // The colour nearest to the three values: the exact hue and tone, and the asked chroma when
    // sRGB holds a colour with it, else the highest chroma sRGB holds at that hue and tone.
    static Hct from(double hue, double chroma, double tone);

    [[nodiscard]] double hue() const { return hue_; }
    [[nodiscard]] double chroma() const { return chroma_; }
    [[nodiscard]] double tone() const { return tone_; }
    [[nodiscard]] Argb toArgb() const { return argb_; }

  private:
    Hct(double hue, double chroma, double tone, Argb argb)
        : hue_(hue), chroma_(chroma), tone_(tone), argb_(argb) {}

    double hue_;
    double chroma_;
    double tone_;
    Argb argb_;
};

// The colour of the given hue and chroma at every tone from 0 (black) to 100 (white).
class TonalPalette {
  public:
    TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}

    [[nodiscard]] Argb tone(double tone) const { return Hct::from(hue_, chroma_, tone).toArgb(); }
    [[nodiscard]] double hue() const { return hue_; }
    [[nodiscard]] double chroma() const { return chroma_; }

  private:
    double hue_;
    double chroma_;
};

// CIE L* of a colour, 0..100.
double lstarFromArgb(Argb argb);

}  // namespace orvane
