// Compression on worker threads against the serial encoder: every format, sampling, Qfactor
// (field coding included), source depth, restart interval, tile size and memory budget gives the
// same bytes with 1, 3 and 4 threads, and a failing output or source leaves the same partial
// file and status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/encoder.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/worker_pool.h"
#include "tests/codec/encode/encode_fixtures.h"

using namespace encode_test;

namespace {

constexpr uint16_t kThreadCounts[] = {3, 4};

struct Outcome {
  int16_t status;
  std::vector<uint8_t> file;
  bool operator==(const Outcome& o) const { return status == o.status && file == o.file; }
};

// The budget decides the band height: 600 KB gives bands of a few hundred rows, 100 KB a few
// dozen.
void Machine(uint32_t conventionalKb) {
  MachineConfig c = orva_test::DefaultConfig();
  c.conventionalKb = conventionalKb;
  ConfigureMachine(c);
}

class CompressThreads : public CodecTest {
 protected:
  void TearDown() override {
    ResetWorkers(0);
    CodecTest::TearDown();
  }
};

TEST_F(CompressThreads, BitMapsGiveTheSameFileOnEveryThreadCount) {
  constexpr int kWidth = 640, kHeight = 480;
  const std::vector<uint8_t> bgr = Picture(kWidth, kHeight);
  const std::vector<uint8_t> grey = GreyPicture(kWidth, kHeight);
  for (uint32_t kb : {600u, 100u}) {
    Machine(kb);
    BitMap colour{}, mono{};
    MakeColourBitMap(&colour, orva_test::Kind::Ems, kWidth, kHeight, bgr);
    MakeGreyBitMap(&mono, orva_test::Kind::Xms, kWidth, kHeight, grey);
    for (int16_t format = ORVA; format <= ORVA2JTF; ++format) {
      std::vector<int16_t> qfactors = {20, 75};
      // ORVA files: 1 x 1 below 8, 2 x 2 from 49 to 94, field coding above 100, and presets.
      if (format == ORVA) qfactors = {5, 20, 60, 150, -1, -9};
      for (int16_t q : qfactors) {
        for (BitMap* b : {&colour, &mono}) {
          if (b == &mono && q != 20 && q != 150) continue;
          const std::string what = "format " + std::to_string(format) + " q " + std::to_string(q) +
                                   " kb " + std::to_string(kb) + (b == &mono ? " grey" : " colour");
          auto run = [&](uint16_t threads) {
            ResetWorkers(threads);
            Outcome o{CompressBitMap(b, "t.jpg", format, q, 1), orva_test::ReadFile("t.jpg")};
            return o;
          };
          const Outcome serial = run(1);
          EXPECT_EQ(serial.status, SUCCESS) << what;
          EXPECT_EQ(EncodeThreading(), 0) << what;
          for (uint16_t threads : kThreadCounts) {
            EXPECT_TRUE(run(threads) == serial) << what << " threads " << threads;
            // The workers transform and code (no restart interval here): a shortage of work
            // memory would pass the identity unseen, the encode going on serially.
            EXPECT_EQ(EncodeThreading(), 3) << what << " threads " << threads;
          }
        }
      }
    }
    FreeBitMap(&colour);
    FreeBitMap(&mono);
  }
}

TEST_F(CompressThreads, TgaFilesAndFailuresGiveTheSameBytes) {
  constexpr int kWidth = 517, kHeight = 601;  // MCUs cut at both edges
  const std::vector<uint8_t> bgr = Picture(kWidth, kHeight);
  Machine(100);
  struct Source {
    int depth;
    bool runLength;
    size_t cut;  // bytes dropped from the end: the source ends early
    int64_t writeLimit;
  };
  std::vector<Source> sources = {{16, false, 0, -1},   {32, true, 0, -1},     {24, false, 0, -1},
                                 {24, false, 0, 8000}, {24, false, 0, 20000}, {24, true, 0, 3000}};
  // Sources ending early all over the image: somewhere the band before the one that cannot be
  // read fills the output buffer, and its bytes must reach the file.
  const size_t plainBytes = static_cast<size_t>(kWidth) * kHeight * 3;
  for (int i = 1; i < 16; ++i)
    sources.push_back({24, false, plainBytes * i / 16, -1});
  for (const Source& s : sources) {
    std::vector<uint8_t> file = TgaFile(kWidth, kHeight, s.depth, s.runLength, false, bgr);
    file.resize(file.size() - s.cut);
    orva_test::WriteFile("in.tga", file);
    const std::vector<int16_t> formats =
        s.cut != 0 ? std::vector<int16_t>{ORVA2JFIF} : std::vector<int16_t>{ORVA, JFIF, ORVA1JTIF};
    for (int16_t format : formats) {
      const std::string what = "depth " + std::to_string(s.depth) + " cut " +
                               std::to_string(s.cut) + " limit " + std::to_string(s.writeLimit) +
                               " format " + std::to_string(format);
      auto run = [&](uint16_t threads) {
        ResetWorkers(threads);
        LimitDosWrites(s.writeLimit);
        const int16_t status = CompressTgaFile("in.tga", "t.jpg", format, 30, 0);
        LimitDosWrites(-1);
        return Outcome{status, orva_test::ReadFile("t.jpg")};
      };
      const Outcome serial = run(1);
      // A source cut short or an output that fills up fails (how depends on where it happens).
      if (s.cut == 0 && s.writeLimit < 0) {
        ASSERT_EQ(serial.status, SUCCESS) << what;
      } else {
        ASSERT_LT(serial.status, 0) << what;
      }
      for (uint16_t threads : kThreadCounts)
        EXPECT_TRUE(run(threads) == serial) << what << " threads " << threads;
    }
  }
}

// The encoder core driven directly, for what the compress operations never ask for: restart
// intervals, tiles, 4 x 1 sampling, a small output buffer and an output that fails.
struct Sink {
  std::vector<uint8_t> file;
  std::vector<uint8_t> buffer;
  int writesLeft = -1;  // then ERR_WRITE
};
Sink* sink = nullptr;

int16_t SinkWrite(uint8_t** buffer, int32_t position, uint16_t* length) {
  if (sink->writesLeft == 0) return ERR_WRITE;
  if (sink->writesLeft > 0) --sink->writesLeft;
  if (position == -1) {
    sink->file.insert(sink->file.end(), *buffer, *buffer + *length);
  } else {
    if (sink->file.size() < static_cast<size_t>(position) + *length)
      sink->file.resize(static_cast<size_t>(position) + *length);
    std::copy(*buffer, *buffer + *length, sink->file.begin() + position);
  }
  *buffer = sink->buffer.data();
  *length = static_cast<uint16_t>(sink->buffer.size());
  return 0;
}

struct CoreCase {
  int16_t h, v;
  uint16_t restart;
  uint16_t tileWidth, tileLength;
  int32_t budget;
  uint16_t buffer;
  int writes;
};

Outcome EncodeDirect(const CoreCase& c, const std::vector<uint8_t>& pixels, uint16_t width,
                     uint16_t height) {
  Sink out;
  out.buffer.resize(c.buffer);
  out.writesLeft = c.writes;
  sink = &out;
  EncodeParams p;
  SetEncodeDefaults(&p);
  p.Width = width;
  p.Height = height;
  p.HSampling[0] = c.h;
  p.VSampling[0] = c.v;
  p.EncodeQuality = 40;
  p.WriteBuffer = SinkWrite;
  p.MemoryBudget = c.budget;
  p.RestartInterval = c.restart;
  const bool tiled = c.tileWidth != 0;
  if (tiled) {
    p.TileWidth = c.tileWidth;
    p.TileLength = c.tileLength;
    p.Container = CONTAINER_TIFF;
  }
  int16_t status = StartEncode(&p);
  // The first band: the top left of the first tile.
  const int right = std::min<int>(p.BandWidth, tiled ? c.tileWidth : width);
  const int bottom = std::min<int>(p.BandHeight, tiled ? c.tileLength : height);
  DecodeBand band{0, 0, static_cast<uint16_t>(right - 1), static_cast<uint16_t>(bottom - 1)};
  while (status == 0 && !IsEmptyBand(band)) {
    std::vector<uint8_t*> rows;
    for (int y = band.FirstRow; y <= band.LastRow; ++y) {
      rows.push_back(
          const_cast<uint8_t*>(&pixels[(static_cast<size_t>(y) * width + band.FirstColumn) * 3]));
    }
    status = EncodeBand(rows.data(), &band);
  }
  if (status == 0) status = SettleEncode();
  if (CodecBusy() == CODEC_ENCODING) AbortEncode();
  FreeEncodeTables();
  sink = nullptr;
  return Outcome{status, out.file};
}

TEST_F(CompressThreads, EncoderCoreGivesTheSameBytesOnEveryThreadCount) {
  constexpr uint16_t kWidth = 700, kHeight = 300;
  const std::vector<uint8_t> pixels = Picture(kWidth, kHeight);
  const CoreCase cases[] = {
      {2, 1, 0, 0, 0, 1 << 20, 4096, -1},    {1, 1, 1, 0, 0, 60000, 4096, -1},
      {2, 2, 7, 0, 0, 60000, 600, -1},       {4, 1, 64, 0, 0, 30000, 4096, -1},
      {2, 1, 5, 0, 0, 8000, 4096, -1},       {2, 2, 0, 256, 96, 60000, 4096, -1},
      {1, 1, 3, 320, 64, 1 << 20, 4096, -1}, {2, 1, 0, 0, 0, 60000, 4096, 3},
      {1, 1, 0, 0, 0, 20000, 1000, 9},       {2, 2, 9, 0, 0, 60000, 2000, 3},
  };
  for (const CoreCase& c : cases) {
    const std::string what = std::to_string(c.h) + "x" + std::to_string(c.v) + " restart " +
                             std::to_string(c.restart) + " tile " + std::to_string(c.tileWidth) +
                             " budget " + std::to_string(c.budget) + " writes " +
                             std::to_string(c.writes);
    ResetWorkers(1);
    const Outcome serial = EncodeDirect(c, pixels, kWidth, kHeight);
    ASSERT_EQ(serial.status, c.writes < 0 ? 0 : ERR_WRITE) << what << " " << serial.file.size();
    for (uint16_t threads : kThreadCounts) {
      ResetWorkers(threads);
      EXPECT_TRUE(EncodeDirect(c, pixels, kWidth, kHeight) == serial)
          << what << " threads " << threads;
    }
  }
}

}  // namespace
