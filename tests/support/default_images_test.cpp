// The built-in key pictures must be PNG files the host can decode: the data
// URLs are checked down to the pixels.

#include "plugin/default_images.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const char kPrefix[] = "data:image/png;base64,";

// Strict standard base64: no line breaks, padding only at the end.
bool DecodeBase64(const std::string& text, Bytes& out) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      std::uint32_t value = 0;
      if (c == '=') {
        if (i + 4 != text.size() || j < 2) return false;
        ++padding;
      } else {
        if (padding > 0) return false;
        const std::size_t found = alphabet.find(c);
        if (found == std::string::npos) return false;
        value = static_cast<std::uint32_t>(found);
      }
      group = (group << 6) | value;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return true;
}

std::uint32_t ReadBigEndian(const Bytes& data, std::size_t at) {
  return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
         data[at + 3];
}

struct Chunk {
  std::string type;
  Bytes data;
};

// Splits a PNG into its chunks, checking every CRC; empty on any damage.
std::vector<Chunk> ReadChunks(const Bytes& png) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> chunks;
  if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) {
    ADD_FAILURE() << "no PNG signature";
    return {};
  }
  std::size_t at = 8;
  while (at < png.size()) {
    if (png.size() - at < 12) {
      ADD_FAILURE() << "cut-off chunk at " << at;
      return {};
    }
    const std::uint32_t length = ReadBigEndian(png, at);
    if (png.size() - at - 12 < length) {
      ADD_FAILURE() << "chunk at " << at << " longer than the file";
      return {};
    }
    const std::uint8_t* typeAndData = png.data() + at + 4;
    const std::uint32_t crc = ReadBigEndian(png, at + 8 + length);
    if (crc32(0, typeAndData, 4 + length) != crc) {
      ADD_FAILURE() << "bad CRC in chunk at " << at;
      return {};
    }
    chunks.push_back({std::string(typeAndData, typeAndData + 4), Bytes(typeAndData + 4, typeAndData + 4 + length)});
    at += 12 + length;
  }
  return chunks;
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Inflates and unfilters 8-bit RGBA scan lines into size * size * 4 bytes.
bool DecodePixels(const Bytes& compressed, std::uint32_t size, Bytes& pixels) {
  const std::size_t stride = std::size_t{size} * 4;
  Bytes raw(size * (stride + 1) + 1);  // one spare byte shows data beyond the picture
  uLongf rawLength = raw.size();
  if (uncompress(raw.data(), &rawLength, compressed.data(), compressed.size()) != Z_OK) return false;
  if (rawLength != size * (stride + 1)) return false;

  pixels.assign(size * stride, 0);
  for (std::size_t y = 0; y < size; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* out = &pixels[y * stride];
    const std::uint8_t* up = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= 4 ? out[i - 4] : 0;
      const int b = up ? up[i] : 0;
      const int c = (up && i >= 4) ? up[i - 4] : 0;
      int predictor = 0;
      switch (filter) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: predictor = Paeth(a, b, c); break;
        default: return false;
      }
      out[i] = static_cast<std::uint8_t>(in[i] + predictor);
    }
  }
  return true;
}

struct Rgba {
  int r, g, b, a;
};

Rgba PixelAt(const Bytes& pixels, std::uint32_t size, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &pixels[(std::size_t{y} * size + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

bool IsWhite(const Rgba& p) { return p.r > 240 && p.g > 240 && p.b > 240; }
bool IsCyan(const Rgba& p) { return p.r < 60 && p.g > 180 && p.b > 180; }
// Red and blue well above green: magenta and purple alike.
bool IsMagentaFamily(const Rgba& p) { return p.r > p.g + 40 && p.b > p.g + 40; }

struct PictureCase {
  const char* name;
  int kind;
  const char* dataUrl;
  std::uint32_t size;
  bool (*hasRoleColour)(const Rgba&);  // the sign's colour: warning white or play cyan
};

const PictureCase kPictures[] = {
    {"error", kErrorImage, kErrorImageDataUrl, 232, IsWhite},
    {"idle", kIdleImage, kIdleImageDataUrl, 250, IsCyan},
};

}  // namespace

TEST(DefaultImages, AreCompleteRgbaPngDataUrls) {
  for (const PictureCase& c : kPictures) {
    SCOPED_TRACE(c.name);
    const std::string url = c.dataUrl;
    ASSERT_EQ(url.rfind(kPrefix, 0), 0u);
    Bytes png;
    ASSERT_TRUE(DecodeBase64(url.substr(std::strlen(kPrefix)), png));

    const std::vector<Chunk> chunks = ReadChunks(png);
    std::vector<std::string> types;
    for (const Chunk& chunk : chunks) types.push_back(chunk.type);
    ASSERT_EQ(types, (std::vector<std::string>{"IHDR", "sRGB", "gAMA", "pHYs", "IDAT", "IEND"}));

    const Bytes& header = chunks[0].data;
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(ReadBigEndian(header, 0), c.size);
    EXPECT_EQ(ReadBigEndian(header, 4), c.size);
    EXPECT_EQ(header[8], 8) << "bit depth";
    EXPECT_EQ(header[9], 6) << "colour type RGBA";
    EXPECT_EQ(header[10], 0) << "compression";
    EXPECT_EQ(header[11], 0) << "filter method";
    EXPECT_EQ(header[12], 0) << "interlace";
    EXPECT_EQ(chunks[1].data.size(), 1u);
    EXPECT_EQ(chunks[2].data.size(), 4u);
    EXPECT_EQ(chunks[3].data.size(), 9u);
    EXPECT_TRUE(chunks[5].data.empty());

    Bytes pixels;
    ASSERT_TRUE(DecodePixels(chunks[4].data, c.size, pixels));
    // A square of the background colour, opaque in its corners, holding a
    // white camera outline and the picture's own sign.
    for (const auto& corner : {std::pair{0u, 0u}, std::pair{c.size - 1, 0u}, std::pair{0u, c.size - 1},
                               std::pair{c.size - 1, c.size - 1}}) {
      const Rgba p = PixelAt(pixels, c.size, corner.first, corner.second);
      EXPECT_TRUE(IsMagentaFamily(p)) << "corner " << corner.first << "," << corner.second;
      EXPECT_EQ(p.a, 255);
    }
    std::size_t white = 0, roleColoured = 0;
    for (std::uint32_t y = 0; y < c.size; ++y) {
      for (std::uint32_t x = 0; x < c.size; ++x) {
        const Rgba p = PixelAt(pixels, c.size, x, y);
        white += IsWhite(p);
        roleColoured += c.hasRoleColour(p);
      }
    }
    EXPECT_GT(white, c.size * c.size / 20) << "camera outline";
    EXPECT_GT(roleColoured, c.size * c.size / 50) << "sign";
  }
}

TEST(DefaultImages, KindSelectsThePicture) {
  const struct {
    int kind;
    const char* expected;
  } cases[] = {
      {4, kErrorImageDataUrl}, {5, kIdleImageDataUrl}, {3, nullptr}, {6, nullptr}, {0, nullptr}, {-4, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultImageDataUrl(c.kind), c.expected) << "kind " << c.kind;
  }
  EXPECT_STRNE(kErrorImageDataUrl, kIdleImageDataUrl);
}
