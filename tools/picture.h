// Pictures of the sample libraries, drawn from a readable source of shapes
// and written as GIF images. A source holds one command a line ('#' starts
// a comment); coordinates are pixels, colours RRGGBB:
//   size W H                         the picture (first; at most 1024 each)
//   fill COLOUR                      the whole picture
//   rect X Y W H COLOUR              a filled rectangle
//   frame X Y W H T COLOUR           a rectangle's border, T pixels thick
//   disc CX CY R COLOUR              a filled circle
//   ring CX CY R T COLOUR            a circle's border, T pixels thick
//   tri X1 Y1 X2 Y2 X3 Y3 COLOUR     a filled triangle
// At most 256 colours; later shapes cover earlier ones.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kivo::tools {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // RRGGBB, row by row

  void set(int x, int y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = colour;
  }
};

namespace picturedetail {

inline bool colourOf(const std::string& text, uint32_t& colour) {
  if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  colour = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

// Twice the signed area of the triangle a, b, p: its sign says on which
// side of the edge a-b the point lies.
inline long edge(long ax, long ay, long bx, long by, long px, long py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

inline void gifU16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace picturedetail

// The picture the source draws, or nullopt with the failing line in error.
inline std::optional<Picture> drawPicture(const std::string& source, std::string& error) {
  using namespace picturedetail;
  Picture p;
  std::istringstream lines(source);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string command;
    if (!(words >> command)) continue;
    std::vector<long> n;
    std::string word, colourText;
    std::vector<std::string> rest;
    while (words >> word) rest.push_back(word);
    if (command != "size") {
      if (rest.empty()) return fail("no colour");
      colourText = rest.back();
      rest.pop_back();
    }
    for (const std::string& r : rest) {
      char* end = nullptr;
      long v = std::strtol(r.c_str(), &end, 10);
      if (!end || *end || v < -4096 || v > 4096) return fail("bad number " + r);
      n.push_back(v);
    }
    uint32_t colour = 0;
    if (command != "size" && !colourOf(colourText, colour)) return fail("bad colour " + colourText);
    auto arguments = [&](size_t count) { return n.size() == count; };
    if (command == "size") {
      if (!arguments(2) || n[0] < 1 || n[1] < 1 || n[0] > 1024 || n[1] > 1024) return fail("size W H");
      p.width = static_cast<int>(n[0]);
      p.height = static_cast<int>(n[1]);
      p.pixels.assign(static_cast<size_t>(p.width) * p.height, 0xFFFFFF);
      continue;
    }
    if (p.pixels.empty()) return fail("size must come first");
    if (command == "fill" && arguments(0)) {
      std::fill(p.pixels.begin(), p.pixels.end(), colour);
    } else if (command == "rect" && arguments(4)) {
      for (long y = n[1]; y < n[1] + n[3]; ++y)
        for (long x = n[0]; x < n[0] + n[2]; ++x) p.set(static_cast<int>(x), static_cast<int>(y), colour);
    } else if (command == "frame" && arguments(5)) {
      for (long y = n[1]; y < n[1] + n[3]; ++y)
        for (long x = n[0]; x < n[0] + n[2]; ++x)
          if (x < n[0] + n[4] || y < n[1] + n[4] || x >= n[0] + n[2] - n[4] || y >= n[1] + n[3] - n[4])
            p.set(static_cast<int>(x), static_cast<int>(y), colour);
    } else if ((command == "disc" && arguments(3)) || (command == "ring" && arguments(4))) {
      const long r = n[2], inner = command == "ring" ? std::max(0L, r - n[3]) : -1;
      for (long y = n[1] - r; y <= n[1] + r; ++y)
        for (long x = n[0] - r; x <= n[0] + r; ++x) {
          const long d = (x - n[0]) * (x - n[0]) + (y - n[1]) * (y - n[1]);
          if (d <= r * r && (inner < 0 || d > inner * inner)) p.set(static_cast<int>(x), static_cast<int>(y), colour);
        }
    } else if (command == "tri" && arguments(6)) {
      const long minX = std::min({n[0], n[2], n[4]}), maxX = std::max({n[0], n[2], n[4]});
      const long minY = std::min({n[1], n[3], n[5]}), maxY = std::max({n[1], n[3], n[5]});
      for (long y = minY; y <= maxY; ++y)
        for (long x = minX; x <= maxX; ++x) {
          const long a = edge(n[0], n[1], n[2], n[3], x, y), b = edge(n[2], n[3], n[4], n[5], x, y),
                     c = edge(n[4], n[5], n[0], n[1], x, y);
          if ((a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0))
            p.set(static_cast<int>(x), static_cast<int>(y), colour);
        }
    } else {
      return fail("unknown command or wrong count: " + command);
    }
  }
  if (p.pixels.empty()) {
    error = "no size";
    return std::nullopt;
  }
  return p;
}

// The picture as a GIF89a image; empty when it has more than 256 colours.
// The codes are 8-bit literals of 9 bits each with a clear code before the
// table would need a wider code: large but simple, and every decoder reads it.
inline std::string encodeGif(const Picture& p) {
  using namespace picturedetail;
  std::map<uint32_t, unsigned> index;
  std::vector<uint32_t> palette;
  for (uint32_t c : p.pixels)
    if (index.emplace(c, static_cast<unsigned>(palette.size())).second) palette.push_back(c);
  if (palette.size() > 256) return std::string();
  palette.resize(256, 0);

  std::string g = "GIF89a";
  gifU16(g, static_cast<unsigned>(p.width));
  gifU16(g, static_cast<unsigned>(p.height));
  g += static_cast<char>(0xF7);  // a global table of 256 colours
  g += '\0';
  g += '\0';
  for (uint32_t c : palette) {
    g += static_cast<char>(c >> 16);
    g += static_cast<char>((c >> 8) & 0xFF);
    g += static_cast<char>(c & 0xFF);
  }
  g += ',';
  gifU16(g, 0);
  gifU16(g, 0);
  gifU16(g, static_cast<unsigned>(p.width));
  gifU16(g, static_cast<unsigned>(p.height));
  g += '\0';
  g += static_cast<char>(8);  // minimum code size
  std::string data;
  uint32_t bits = 0;
  int count = 0;
  auto emit = [&](unsigned code) {
    bits |= code << count;
    count += 9;
    while (count >= 8) {
      data += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  int sinceClear = 0;
  emit(256);
  for (uint32_t c : p.pixels) {
    emit(index[c]);
    if (++sinceClear == 250) {
      emit(256);
      sinceClear = 0;
    }
  }
  emit(257);
  if (count) data += static_cast<char>(bits & 0xFF);
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t len = std::min<size_t>(255, data.size() - i);
    g += static_cast<char>(len);
    g += data.substr(i, len);
  }
  g += '\0';
  g += ';';
  return g;
}

}  // namespace kivo::tools
