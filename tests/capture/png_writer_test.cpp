// The PNG writer: what the file holds, read back through libpng, and what a failed write leaves.

#include "capture/png_writer.hpp"

#include <png.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fake/fake_files.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

// What decode reports: pixels converted by libpng's simplified API, plus bit depth, colour type
// and chunk names read straight from the file's bytes.
struct Decoded {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
  png_byte color_type = 0, bit_depth = 0;
  std::vector<std::string> chunks;  // chunk names in file order
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> chunk_names(const std::string& file) {
  std::vector<std::string> out;
  // Chunks start after the 8-byte signature. Each takes 12 bytes plus its data length (length,
  // type, data, CRC), so a 13-byte IHDR moves the next chunk to 8 + 25 = 33. The loop stops when
  // fewer than 8 bytes remain.
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const auto* b = reinterpret_cast<const unsigned char*>(file.data() + at);
    // Widening the first byte to size_t keeps a top byte of 0x80 or more from shifting into an
    // int's sign bit.
    const std::size_t length = (std::size_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    out.emplace_back(file.substr(at + 4, 4));
    at += 12 + length;
  }
  return out;
}

Decoded decode(const std::string& file) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // EXPECT rather than ASSERT, because a fatal assertion cannot return from a helper that returns
  // a value.
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  // The format is set after the header is read, so finish_read converts to 8-bit RGBA and
  // PNG_IMAGE_SIZE uses that format.
  image.format = PNG_FORMAT_RGBA;
  d.width = image.width;
  d.height = image.height;
  d.rgba.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr));
  // IHDR data starts at 16, after the signature, length and type. Width and height fill bytes
  // 0..7, so bit depth is byte 8 and colour type byte 9.
  const auto* ihdr = reinterpret_cast<const unsigned char*>(file.data() + 16);
  d.bit_depth = ihdr[8];
  d.color_type = ihdr[9];
  d.chunks = chunk_names(file);
  return d;
}

BgraImage gradient(std::uint32_t width, std::uint32_t height) {
  BgraImage img{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  for (std::size_t i = 0; i < img.pixels.size(); ++i)
    img.pixels[i] = static_cast<std::uint8_t>(i * 7);
  return img;
}

TEST(PngWriter, OnePixelBecomesOpaqueRgba) {
  const BgraImage img{{10, 20, 30, 0}, 1, 1};
  test::ScratchFolder folder;
  const auto path = folder.path() / "uno.png";
  ASSERT_TRUE(write_png_file(path, img));
  const Decoded d = decode(slurp(path));
  EXPECT_EQ(d.rgba, (std::vector<std::uint8_t>{30, 20, 10, 255}));
  EXPECT_EQ(d.bit_depth, 8);
  EXPECT_EQ(d.color_type, PNG_COLOR_TYPE_RGBA);
  // The image is taken as const: the alpha of 0 becomes 255 only in the file.
  EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{10, 20, 30, 0}));  // the caller's is unchanged
}

TEST(PngWriter, RoundTripKeepsEveryPixelAndWritesOnlyCriticalChunks) {
  const BgraImage img = gradient(333, 77);
  auto file = encode_png(img);
  ASSERT_TRUE(file) << file.error();
  const Decoded d = decode(*file);
  ASSERT_EQ(d.width, 333u);
  ASSERT_EQ(d.height, 77u);
  for (std::size_t i = 0; i < std::size_t{333} * 77; ++i) {
    ASSERT_EQ(d.rgba[i * 4 + 0], img.pixels[i * 4 + 2]) << i;
    ASSERT_EQ(d.rgba[i * 4 + 1], img.pixels[i * 4 + 1]) << i;
    ASSERT_EQ(d.rgba[i * 4 + 2], img.pixels[i * 4 + 0]) << i;
    ASSERT_EQ(d.rgba[i * 4 + 3], 255) << i;
  }
  ASSERT_GE(d.chunks.size(), 3u);
  EXPECT_EQ(d.chunks.front(), "IHDR");
  EXPECT_EQ(d.chunks.back(), "IEND");
  // Every chunk between the first and the last must be image data, so no ancillary chunk is
  // written.
  for (std::size_t i = 1; i + 1 < d.chunks.size(); ++i) EXPECT_EQ(d.chunks[i], "IDAT");
}

TEST(PngWriter, EncoderErrorsWriteNothing) {
  struct Case {
    BgraImage image;
    std::string error_part;
  };
  // Zero width or height fails libpng's header check. Fifteen bytes are one short of the 16 that
  // 2×2 BGRA needs.
  const std::vector<Case> cases = {
      {BgraImage{{}, 0, 5}, "Invalid IHDR data"},
      {BgraImage{{}, 5, 0}, "Invalid IHDR data"},
      {BgraImage{std::vector<std::uint8_t>(15), 2, 2}, "tamaño de imagen incorrecto"},
  };
  for (const auto& c : cases) {
    test::ScratchFolder folder;
    const auto path = folder.path() / "mala.png";
    // Earlier content that a failed write must leave untouched.
    std::ofstream(path) << "anterior";
    auto result = write_png_file(path, c.image);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
    EXPECT_EQ(slurp(path), "anterior");  // the file that was there stays whole
  }
}

TEST(PngWriter, MissingFolderGivesTheSystemErrorAndCreatesNothing) {
  test::ScratchFolder folder;
  auto result = write_png_file(folder.path() / "captures" / "a.png", gradient(4, 4));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  // A missing parent folder is reported, not created.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "captures"));
}

TEST(PngWriter, WritingTwiceLeavesOnlyTheSecondPicture) {
  test::ScratchFolder folder;
  const auto path = folder.path() / "captura.png";
  ASSERT_TRUE(write_png_file(path, gradient(10, 10)));
  ASSERT_TRUE(write_png_file(path, BgraImage{{1, 2, 3, 4}, 1, 1}));
  const Decoded d = decode(slurp(path));
  EXPECT_EQ(d.width, 1u);
  EXPECT_EQ(d.rgba, (std::vector<std::uint8_t>{3, 2, 1, 255}));
}

TEST(PngWriter, WriteThatRunsOutOfSpaceReportsItAndKeepsThePreviousPicture) {
  // The end of the file is where a nearly full disk gives out: the picture is larger than the
  // space left, so the failure comes while its last bytes are written or flushed.
  test::ScratchFolder folder;
  const auto path = folder.path() / "captura.png";
  ASSERT_TRUE(write_png_file(path, BgraImage{{1, 2, 3, 4}, 1, 1}));
  const std::string before = slurp(path);
  auto big = encode_png(gradient(200, 200));
  ASSERT_TRUE(big);
  std::expected<void, std::string> result;
  {
    // The limit applies only inside this scope, so the check reads below are not limited.
    test::FileSizeLimit limit(big->size() - 10);  // all but the closing chunk fits
    result = write_png_file(path, gradient(200, 200));
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "File too large (os error 27)");
  EXPECT_EQ(slurp(path), before);
  // Only the earlier picture remains in the folder: the failed write leaves no extra file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(PngWriter, GoesThroughTheFileSystemsWholeFileReplace) {
  platform::FakeFiles files;
  files.put("/datos/captures/a.png", "anterior");
  // The fake's replace of this path fails with the scripted text.
  files.fail_replace("/datos/captures/a.png", "No space left on device (os error 28)");
  auto result = write_png_file(files, "/datos/captures/a.png", gradient(3, 3));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No space left on device (os error 28)");
  EXPECT_EQ(files.get("/datos/captures/a.png"), "anterior");
  ASSERT_TRUE(write_png_file(files, "/datos/captures/b.png", gradient(3, 3)));
  // A successful replace stores exactly the bytes encode_png gives.
  EXPECT_EQ(files.get("/datos/captures/b.png"), encode_png(gradient(3, 3)).value());
}

}  // namespace
}  // namespace mercavo
