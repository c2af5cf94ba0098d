// Build-time generator of the built-in toolbar images: reads the image list
// (number, name, width x height) and writes a C++ source with one small GIF
// per entry and the table that the Toolbar serves them from.
//   gifgen images.txt toolbarimages_data.cpp
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Entry {
  int number = 0;
  std::string name;
  int width = 0;
  int height = 0;
};

// Colour 0 is the background (transparent in the 1x1 spacers), 1 the frame,
// 2 the face, 3 the mark.
std::vector<uint8_t> palette(const Entry& e) {
  uint32_t h = 2166136261u;
  for (char c : e.name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  uint8_t r = static_cast<uint8_t>(0x40 + (h & 0x7F));
  uint8_t g = static_cast<uint8_t>(0x40 + ((h >> 8) & 0x7F));
  uint8_t b = static_cast<uint8_t>(0x40 + ((h >> 16) & 0x7F));
  if (e.name.find("disable") != std::string::npos) r = g = b = 0xC0;
  if (e.name.find("pressed") != std::string::npos) {
    r = static_cast<uint8_t>(r / 2);
    g = static_cast<uint8_t>(g / 2);
    b = static_cast<uint8_t>(b / 2);
  }
  return {0xFF, 0xFF, 0xFF, 0x44, 0x44, 0x44, r, g, b, 0x00, 0x00, 0x00};
}

std::vector<uint8_t> pixels(const Entry& e) {
  std::vector<uint8_t> px(static_cast<size_t>(e.width) * static_cast<size_t>(e.height), 0);
  if (e.width < 3 || e.height < 3) return px;
  for (int y = 0; y < e.height; ++y) {
    for (int x = 0; x < e.width; ++x) {
      uint8_t c = 2;
      if (x == 0 || y == 0 || x == e.width - 1 || y == e.height - 1) c = 1;
      // A diagonal mark, so that the pictures differ from plain boxes.
      else if (e.width >= 8 && e.height >= 8 && (x * e.height / e.width) == y) c = 3;
      px[static_cast<size_t>(y) * static_cast<size_t>(e.width) + static_cast<size_t>(x)] = c;
    }
  }
  return px;
}

class BitWriter {
 public:
  void put(unsigned code, int size) {
    acc_ |= static_cast<uint32_t>(code) << bits_;
    bits_ += size;
    while (bits_ >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void flush() {
    if (bits_ > 0) bytes.push_back(static_cast<uint8_t>(acc_ & 0xFF));
    acc_ = 0;
    bits_ = 0;
  }
  std::vector<uint8_t> bytes;
 private:
  uint32_t acc_ = 0;
  int bits_ = 0;
};

// GIF's variable-width LZW over 2-bit pixels.
std::vector<uint8_t> lzw(const std::vector<uint8_t>& px, int minCode) {
  const unsigned clear = 1u << minCode, eoi = clear + 1;
  BitWriter out;
  std::map<std::pair<unsigned, uint8_t>, unsigned> dict;
  int size = minCode + 1;
  unsigned next = eoi + 1;
  out.put(clear, size);
  unsigned prefix = px[0];
  for (size_t i = 1; i < px.size(); ++i) {
    auto key = std::make_pair(prefix, px[i]);
    auto it = dict.find(key);
    if (it != dict.end()) {
      prefix = it->second;
      continue;
    }
    out.put(prefix, size);
    if (next < 4095) {
      dict[key] = next++;
      if (next > (1u << size) && size < 12) ++size;
    } else {
      out.put(clear, size);
      dict.clear();
      size = minCode + 1;
      next = eoi + 1;
    }
    prefix = px[i];
  }
  out.put(prefix, size);
  out.put(eoi, size);
  out.flush();
  return out.bytes;
}

void put16(std::vector<uint8_t>& v, int n) {
  v.push_back(static_cast<uint8_t>(n & 0xFF));
  v.push_back(static_cast<uint8_t>((n >> 8) & 0xFF));
}

std::vector<uint8_t> gif(const Entry& e) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
  put16(g, e.width);
  put16(g, e.height);
  g.push_back(0xF1);  // global table of 4 colours
  g.push_back(0);
  g.push_back(0);
  for (uint8_t c : palette(e)) g.push_back(c);
  if (e.width < 3 || e.height < 3) {
    // Graphic control extension: colour 0 transparent.
    for (uint8_t c : {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00}) g.push_back(c);
  }
  g.push_back(0x2C);
  put16(g, 0);
  put16(g, 0);
  put16(g, e.width);
  put16(g, e.height);
  g.push_back(0);
  g.push_back(2);  // minimum code size
  std::vector<uint8_t> data = lzw(pixels(e), 2);
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t n = std::min<size_t>(255, data.size() - i);
    g.push_back(static_cast<uint8_t>(n));
    g.insert(g.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
  }
  g.push_back(0);
  g.push_back(0x3B);
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gifgen LIST OUTPUT.cpp\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "gifgen: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<Entry> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Entry e;
    std::string size;
    char x = 0;
    s >> e.number >> e.name >> size;
    std::istringstream sz(size);
    sz >> e.width >> x >> e.height;
    if (!s || !sz || x != 'x' || e.width <= 0 || e.height <= 0 ||
        e.number != static_cast<int>(entries.size()) + 1) {
      std::fprintf(stderr, "gifgen: bad line: %s\n", line.c_str());
      return 1;
    }
    entries.push_back(e);
  }
  std::ostringstream src;
  src << "// Generated by gifgen from images.txt: do not edit.\n"
      << "#include \"base/toolbar.h\"\n\nnamespace kivo {\nnamespace {\n";
  for (const Entry& e : entries) {
    std::vector<uint8_t> g = gif(e);
    src << "const unsigned char kGif" << e.number << "[" << g.size() << "] = {";
    for (size_t i = 0; i < g.size(); ++i) {
      if (i % 24 == 0) src << "\n ";
      src << static_cast<int>(g[i]) << ",";
    }
    src << "};\n";
  }
  src << "}  // namespace\n\nconst ToolbarImage kToolbarImages[" << entries.size() << "] = {\n";
  for (const Entry& e : entries) {
    src << "    {\"" << e.name << "\", " << e.width << ", " << e.height << ", 4, kGif" << e.number
        << ", sizeof kGif" << e.number << "},\n";
  }
  src << "};\nconst int kToolbarImageCount = " << entries.size() << ";\n\n}  // namespace kivo\n";
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << src.str();
  return out ? 0 : 1;
}
