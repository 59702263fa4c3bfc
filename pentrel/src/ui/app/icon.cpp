/*
 * Computes the window icon pixel by pixel from the distance to the centre, so no image file is
 * needed.
 */
#include "ui/app/tool_main.hpp"

#include <cmath>

namespace pentrel::ui {

plat::gui::Image window_icon() {
    plat::gui::Image img;
    img.width = 32;
    img.height = 32;
    img.rgba.reserve(32 * 32 * 4);
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            // Columns and rows run from 0 to 31, so the centre lies at 15.5, between two pixels.
            // Row 15, column 2 gives d of about 13.5: outer ring.
            const float dx = static_cast<float>(c) - 15.5f, dy = static_cast<float>(r) - 15.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            uint8_t px[4] = {0, 0, 0, 0};
            auto set = [&](uint8_t R, uint8_t G, uint8_t B, uint8_t A) { px[0] = R, px[1] = G, px[2] = B, px[3] = A; };
            if (d >= 13.0f && d <= 15.0f)
                set(0, 114, 188, 255); // outer ring
            else if (d >= 7.0f && d <= 9.0f)
                set(0, 190, 240, 255); // inner ring
            else if (d <= 4.0f)
                set(220, 40, 40, 255); // centre disc
            else if (r == 15 || r == 16 || c == 15 || c == 16)
                set(180, 180, 180, 200); // cross-hair
            // Row by row, four bytes a pixel.
            img.rgba.insert(img.rgba.end(), px, px + 4);
        }
    }
    return img;
}

} // namespace pentrel::ui
