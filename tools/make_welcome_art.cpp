// Draws the start-up screen's welcome pictures: four warm, dim stage scenes (a spotlit stage, a
// wash of bokeh lights, a microphone in a spotlight, a crowd before a lit stage), each 860 x 1360
// pixels, saved as JPEG files into the given folder (data/welcome/ in the source tree). The drawing
// is deterministic, so the files change only when this program does.
//
// Usage: make_welcome_art <output folder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "graphics/jpeg_codec.h"

namespace {

constexpr int kW = 860, kH = 1360;

struct Rgb {
  float r = 0, g = 0, b = 0;
};

struct Picture {
  std::vector<Rgb> px = std::vector<Rgb>(size_t(kW) * kH);
  Rgb& at(int x, int y) { return px[size_t(y) * kW + size_t(x)]; }

  // Vertical gradient from top to bottom.
  void Gradient(Rgb top, Rgb bottom) {
    for (int y = 0; y < kH; ++y) {
      const float t = float(y) / float(kH - 1);
      const Rgb c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                  top.b + (bottom.b - top.b) * t};
      for (int x = 0; x < kW; ++x) at(x, y) = c;
    }
  }
  // Adds a soft round light (Gaussian falloff).
  void Glow(float cx, float cy, float rx, float ry, Rgb c, float strength) {
    const int x0 = std::max(0, int(cx - 3 * rx)), x1 = std::min(kW - 1, int(cx + 3 * rx));
    const int y0 = std::max(0, int(cy - 3 * ry)), y1 = std::min(kH - 1, int(cy + 3 * ry));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const float dx = (float(x) - cx) / rx, dy = (float(y) - cy) / ry;
        const float k = strength * std::exp(-(dx * dx + dy * dy));
        Rgb& p = at(x, y);
        p.r += c.r * k;
        p.g += c.g * k;
        p.b += c.b * k;
      }
  }
  // Adds a light cone from an apex down to a floor ellipse.
  void Cone(float ax, float ay, float bx, float by, float halfWidth, Rgb c, float strength) {
    for (int y = std::max(0, int(ay)); y < std::min(kH, int(by)); ++y) {
      const float t = (float(y) - ay) / (by - ay);
      const float cx = ax + (bx - ax) * t, half = 6 + halfWidth * t;
      for (int x = std::max(0, int(cx - half)); x <= std::min(kW - 1, int(cx + half)); ++x) {
        const float d = std::fabs(float(x) - cx) / half;
        const float k = strength * (1 - d * d) * (0.35f + 0.65f * t);
        Rgb& p = at(x, y);
        p.r += c.r * k;
        p.g += c.g * k;
        p.b += c.b * k;
      }
    }
  }
  // Darkens to a silhouette colour where inside(x, y) holds.
  template <class F>
  void Silhouette(F inside, Rgb c) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (inside(float(x), float(y))) at(x, y) = c;
  }
  bool Save(const std::string& file) const {
    std::vector<zp::Byte> rgba(px.size() * 4);
    for (size_t i = 0; i < px.size(); ++i) {
      rgba[i * 4 + 0] = zp::Byte(std::clamp(px[i].r, 0.0f, 1.0f) * 255 + 0.5f);
      rgba[i * 4 + 1] = zp::Byte(std::clamp(px[i].g, 0.0f, 1.0f) * 255 + 0.5f);
      rgba[i * 4 + 2] = zp::Byte(std::clamp(px[i].b, 0.0f, 1.0f) * 255 + 0.5f);
      rgba[i * 4 + 3] = 255;
    }
    const std::string jpeg = zp::EncodeRGBAToJPEG(rgba.data(), kW, kH, 86);
    std::ofstream out(file, std::ios::binary);
    out.write(jpeg.data(), std::streamsize(jpeg.size()));
    return bool(out);
  }
};

const Rgb kAmber{0.88f, 0.54f, 0.12f}, kGold{0.96f, 0.72f, 0.25f}, kCream{0.96f, 0.90f, 0.78f};
const Rgb kNight{0.07f, 0.045f, 0.03f}, kBlack{0.012f, 0.008f, 0.006f};

void Stage(Picture& p) {
  p.Gradient({0.10f, 0.06f, 0.035f}, kBlack);
  p.Cone(300, 0, 360, 1000, 260, kGold, 0.22f);
  p.Cone(620, 0, 470, 1000, 240, kAmber, 0.18f);
  p.Glow(420, 1010, 330, 60, kGold, 0.55f);
  // The stage's front edge and a lone performer.
  p.Silhouette([](float x, float y) { return y > 1040 && y < 1070 - 0.02f * std::fabs(x - 430); }, kNight);
  p.Silhouette(
      [](float x, float y) {
        const float hx = (x - 420) / 26, hy = (y - 760) / 30;
        const bool head = hx * hx + hy * hy < 1;
        const bool body = y > 790 && y < 1020 && std::fabs(x - 420) < 30 + (y - 790) * 0.12f;
        return head || body;
      },
      kBlack);
}

void Bokeh(Picture& p) {
  p.Gradient({0.09f, 0.05f, 0.03f}, {0.03f, 0.02f, 0.012f});
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(0, 1);
  for (int i = 0; i < 70; ++i) {
    const float r = 18 + 70 * u(gen) * u(gen);
    const Rgb c = u(gen) < 0.5f ? kAmber : (u(gen) < 0.6f ? kGold : kCream);
    p.Glow(u(gen) * kW, u(gen) * kH * 0.9f, r, r, c, 0.18f + 0.3f * u(gen));
  }
}

void Microphone(Picture& p) {
  p.Gradient({0.06f, 0.035f, 0.02f}, kBlack);
  p.Cone(430, 0, 430, 1250, 300, kCream, 0.16f);
  p.Glow(430, 560, 180, 180, kGold, 0.35f);
  p.Silhouette(
      [](float x, float y) {
        const float hx = (x - 430) / 70, hy = (y - 520) / 95;
        const bool head = hx * hx + hy * hy < 1;
        const bool neck = y > 600 && y < 700 && std::fabs(x - 430) < 30 - (y - 600) * 0.12f;
        const bool stand = y > 690 && y < 1300 && std::fabs(x - 430) < 7;
        const bool foot = y > 1290 && y < 1310 && std::fabs(x - 430) < 150;
        return head || neck || stand || foot;
      },
      kBlack);
  // A warm rim on the head of the microphone.
  p.Glow(392, 480, 26, 60, kGold, 0.5f);
}

void Crowd(Picture& p) {
  p.Gradient({0.12f, 0.07f, 0.035f}, {0.02f, 0.014f, 0.01f});
  p.Glow(430, 520, 420, 220, kAmber, 0.5f);
  p.Glow(430, 470, 160, 90, kCream, 0.35f);
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> heads;
  for (int i = 0; i < 14; ++i) heads.push_back(u(gen));
  p.Silhouette(
      [&](float x, float y) {
        if (y > 1080) return true;
        for (size_t i = 0; i < heads.size(); ++i) {
          const float cx = 30 + 60 * float(i) + 20 * heads[i], cy = 900 + 50 * heads[(i + 3) % heads.size()];
          const float dx = (x - cx) / 30, dy = (y - cy) / 36;
          if (dx * dx + dy * dy < 1) return true;
          if (y > cy + 20 && std::fabs(x - cx) < 48) return true;
        }
        // Two raised hands.
        return (std::fabs(x - 250 - 0.2f * (y - 700)) < 9 && y > 700 && y < 900) ||
               (std::fabs(x - 610 + 0.25f * (y - 680)) < 9 && y > 680 && y < 900);
      },
      kBlack);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_welcome_art <output folder>\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  struct Item {
    const char* name;
    void (*draw)(Picture&);
  };
  const Item items[] = {{"01-stage.jpg", Stage},
                        {"02-lights.jpg", Bokeh},
                        {"03-microphone.jpg", Microphone},
                        {"04-crowd.jpg", Crowd}};
  for (const Item& it : items) {
    Picture p;
    it.draw(p);
    if (!p.Save(dir + it.name)) {
      std::fprintf(stderr, "make_welcome_art: cannot write %s%s\n", dir.c_str(), it.name);
      return 1;
    }
    std::printf("%s%s\n", dir.c_str(), it.name);
  }
  return 0;
}
